// The document commands on the real worker thread: the demo, a decoded WAV
// that goes on to the transcription, a saved bundle and a MIDI export.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "app/state/actions/apply_commands.hpp"
#include "app/state/document_commands.hpp"
#include "app/state/editor_app.hpp"
#include "app/state/toasts.hpp"
#include "app/state/worker_events.hpp"
#include "app/state/worker_port.hpp"
#include "app/tests/scripted_ports.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/standin_models.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tiny_models.hpp"
#include "tests/support/wav_bytes.hpp"

namespace mln::app {
namespace {

using namespace std::chrono_literals;

// The stand-in pitch models on the installed runtime, and no separation model.
struct StandinPitchModels {
  // The variables hold for as long as this object lives, so a test keeps it as a named local, made
  // before the transcription starts and alive until the job ends.
  mln::test::ScopedEnv basic_pitch{"MARROWLINE_BASIC_PITCH_ONNX",
                                   mln::test::standin_model(mln::test::standin_basic_pitch).string()};
  mln::test::ScopedEnv crepe{"TOLVANE_SOFTWARE_CREPE_ONNX", mln::test::standin_model(mln::test::standin_crepe).string()};
  mln::test::ScopedEnv runtime{"ORT_DYLIB_PATH", mln::test::installed_onnx_runtime().string()};
  // No value instead of a path, so a model set in the developer's own environment cannot enter the
  // run.
  mln::test::ScopedEnv no_separation{"MARROWLINE_BASS_MODEL", std::nullopt};
};

// Runs commands against a real worker thread while the test thread plays the part of the frame
// loop: a command submits a job, and its results reach the document only when run_until_idle pumps
// the events. The file chooser stays scripted, so no dialog opens.
class RealWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = initial_app_state({.clock = {}, .start_worker = false});
    // The notifier is empty because there is no window to wake; run_until_idle polls instead.
    app_->worker = start_worker_port(RepaintNotifier{});
    ASSERT_NE(app_->worker, nullptr);
    app_->file_chooser = std::make_unique<test::ScriptedChooser>(chooser_);
  }

  EditorApp& app() { return *app_; }

  // Frames until no job runs, at most 30 s.
  void run_until_idle() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    do {
      pump_worker_events(app());
      // Tested after the pump, so when handling one event starts a follow-up job, as a decode
      // starts the transcription, the loop waits for that one too.
      if (!app().current_job.running()) return;
      std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < deadline);
    // FAIL returns from this function only; the calling test goes on to its own checks.
    FAIL() << "the job never finished";
  }

  // Oldest first. Tests take back() as the latest message, which needs at least one toast to
  // exist.
  std::vector<std::string> toast_texts() const {
    std::vector<std::string> texts;
    for (const ToastEntry& t : app_->toasts) texts.push_back(t.text);
    return texts;
  }

  mln::test::TempDir dir_;
  mln::test::TempDir empty_resources_;
  // An empty folder, so the outcome does not depend on resources found on the machine. The folder
  // is declared first because its path is read here.
  mln::test::ScopedEnv resources_{"MARROWLINE_RESOURCES", empty_resources_.path().string()};
  std::shared_ptr<test::ScriptedChooserState> chooser_ = std::make_shared<test::ScriptedChooserState>();
  // Remembered files never reach the user's own settings.
  mln::test::TempDir config_home_;
  mln::test::ScopedEnv xdg_config_{"XDG_CONFIG_HOME", config_home_.path().string()};
  // Declared last, so it is destroyed first, while the folders and variables above still exist.
  // SetUp fills it only after they are all in place.
  std::unique_ptr<EditorApp> app_;
};

TEST_F(RealWorker, DemoGrooveLoads) {
  load_demo_groove(app());
  // Holds however fast the worker is, since its events are not taken before the pump below.
  EXPECT_TRUE(app().current_job.running());
  run_until_idle();
  EXPECT_EQ(toast_texts().back(), "Loaded Midnight Pocket Groove");
  EXPECT_TRUE(app().document.is_demo);
  EXPECT_FALSE(app().document.notes.empty());
  ASSERT_TRUE(app().playback_session.has_value());
}

TEST_F(RealWorker, DecodedWavIsRememberedAndTranscriptionEndsInAShortText) {
  const auto wav = dir_ / "take one.wav";
  // 22050 mono frames at 22050 Hz: one second of sound.
  const auto bytes = mln::test::wav_bytes({.channels = 1, .sample_rate = 22050, .data = mln::test::pcm_s16_ramp(22050, 1)});
  std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  open_path(app(), wav);
  run_until_idle();
  EXPECT_EQ(app().document.source_name, "take one.wav");
  ASSERT_FALSE(app().settings.recent_files.empty());
  EXPECT_EQ(app().settings.recent_files.front(), wav.string());
  ASSERT_FALSE(app().toasts.empty());
  EXPECT_EQ(app().toasts.back().level, ToastLevel::Error);
  // size() counts bytes, not characters; the limit comes to 515 bytes.
  EXPECT_LE(app().toasts.back().text.size(), 128u * 4 + 3);
  EXPECT_EQ(app().toasts.back().text.find('\n'), std::string::npos);
}

TEST_F(RealWorker, ARecordingNamedWithAByteThatIsNotUtf8OpensTranscribesAndSaves) {
  const StandinPitchModels models;
  // The escape ends at the dot, which is no hex digit, so the name holds the single byte 0xff.
  // That byte never occurs in valid UTF-8.
  const auto wav = dir_ / std::string("take \xff.wav");
  const auto bytes =
      mln::test::wav_bytes({.channels = 1, .sample_rate = 22050, .data = mln::test::pcm_s16_ramp(22050, 1)});
  std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  open_path(app(), wav);
  run_until_idle();
  ASSERT_FALSE(app().toasts.empty());
  // No separation model here: a warning, not a plain success.
  EXPECT_EQ(app().toasts.back().level, ToastLevel::Warning) << app().toasts.back().text;
  EXPECT_TRUE(app().toasts.back().text.starts_with("Transcribed ")) << app().toasts.back().text;
  EXPECT_EQ(app().document.source_path, wav);  // the bytes of the name kept
  // The title is plain text unlike the path, and here it is a general name instead of the file's.
  EXPECT_EQ(app().document.title, "Audio Track");

  save_project(app(), dir_ / "take.mlnproj");
  run_until_idle();
  EXPECT_TRUE(app().bundle_source.has_value()) << toast_texts().back();
  EXPECT_EQ(toast_texts().back(), "Saved take.mlnproj");
}

// A run that cannot separate keeps the stems the document has: they play,
// are saved and open again, the warning names the missing model, and Undo
// brings the old notes back.
TEST_F(RealWorker, ATranscriptionWithoutTheSeparationModelKeepsTheStems) {
  const StandinPitchModels models;
  // Puts the demo in place at once, unlike load_demo_groove, which goes through a job; the session
  // can be read on the next line.
  install_demo_groove(app());
  // With separation switched on, the run does ask for it, so the missing model matters.
  ASSERT_TRUE(app().settings.auto_separate_bass);
  // A copy that shares the stems and keeps them alive, so an equal address later means the same
  // buffer and not reused memory.
  const infra::PlaybackSession before = *app().playback_session;
  const std::vector<domain::Note> old_notes = app().document.notes;
  ASSERT_TRUE(before.bass && before.accompaniment && !old_notes.empty());

  start_analysis(app());
  run_until_idle();
  // The run's own toast (a warning about left-out notes may follow it).
  const auto done = std::find_if(app().toasts.begin(), app().toasts.end(),
                                 [](const ToastEntry& t) { return t.text.starts_with("Transcribed "); });
  ASSERT_NE(done, app().toasts.end()) << toast_texts().back();
  // The notes come from the project's own bass stem, not from the mix: no
  // warning about a run without separation.
  EXPECT_EQ(done->level, ToastLevel::Success) << done->text;
  EXPECT_EQ(done->text.find("without bass separation"), std::string::npos) << done->text;

  ASSERT_TRUE(app().playback_session);
  const infra::PlaybackSession& after = *app().playback_session;
  ASSERT_TRUE(after.bass && after.accompaniment);
  EXPECT_EQ(&after.bass->buffer(), &before.bass->buffer()) << "the same stem, not a copy";
  EXPECT_EQ(&after.accompaniment->buffer(), &before.accompaniment->buffer());
  EXPECT_TRUE(app().document.stems_available);
  const infra::PlaybackSourceMode mode = infra::playback_source_mode(after);
  EXPECT_TRUE(mode == infra::PlaybackSourceMode::BassAccompaniment ||
              mode == infra::PlaybackSourceMode::BassAccompanimentSynth)
      << "plays the stems, not the mix";
  // Also gives the Undo check below its meaning: with unchanged notes it would pass without
  // undoing anything.
  EXPECT_NE(app().document.notes, old_notes);

  const auto target = dir_ / "kept.mlnproj";
  save_project(app(), target);
  run_until_idle();
  ASSERT_EQ(toast_texts().back(), "Saved kept.mlnproj");

  // Undo comes after the save, so saving must leave the history usable.
  apply_action(app(), actions::Undo{});
  EXPECT_EQ(app().document.notes, old_notes);

  open_project_path(app(), target);
  run_until_idle();
  ASSERT_TRUE(app().playback_session);
  EXPECT_TRUE(app().playback_session->bass && app().playback_session->accompaniment) << toast_texts().back();
  EXPECT_TRUE(app().document.stems_available);
}

TEST_F(RealWorker, SavedBundlePassesUnzipAndLeavesTheSessionClean) {
  install_demo_groove(app());
  // Set by hand so that the save has something to clear.
  app().document.dirty = true;
  const auto target = dir_ / "groove.mlnproj";
  save_project(app(), target);
  run_until_idle();
  EXPECT_EQ(toast_texts().back(), "Saved groove.mlnproj");
  EXPECT_FALSE(app().document.dirty);
  EXPECT_EQ(app().settings.recent_files.front(), target.string());
  // Placed after the checks that need no program, so those still count where unzip is absent.
  if (!mln::test::program_installed("/usr/bin/unzip")) GTEST_SKIP() << "unzip is not installed";
  const auto check = mln::test::run_program({"/usr/bin/unzip", "-t", target.string()});
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->exit_status, 0) << check->output;
}

// Mean square in decibels, over the samples of all channels together; 10 log10 of the square
// equals 20 log10 of the RMS. A constant 0.5 gives 0.25, about -6 dB. The max avoids 0/0, so an
// empty buffer gives minus infinity, as silence does.
double rms_db(const pcm::AudioBuffer& b) {
  double sum = 0.0;
  for (const float x : b.samples) sum += static_cast<double>(x) * x;
  return 10.0 * std::log10(sum / static_cast<double>(std::max<std::size_t>(b.samples.size(), 1)));
}

// An opened project with stems plays its synth ("Synth" mode) at the level
// of its bass stem, however quiet the stem is, as a transcription's does.
TEST_F(RealWorker, AnOpenedProjectsSynthSitsAtItsBassStemsLevel) {
  install_demo_groove(app());
  // Scales a copy, then swaps it in as a new shared buffer, leaving the demo's own stem as it was.
  pcm::AudioBuffer quiet = app().playback_session->bass->buffer();
  for (float& x : quiet.samples) x *= 0.25f;  // -12 dB
  app().playback_session->bass = pcm::share_audio_buffer(std::move(quiet));
  const auto target = dir_ / "quiet.mlnproj";
  save_project(app(), target);
  run_until_idle();
  ASSERT_EQ(toast_texts().back(), "Saved quiet.mlnproj");

  open_project_path(app(), target);
  run_until_idle();
  // run_until_idle watches current_job only. The synth track is tracked by synth_job and may
  // arrive later, so it gets its own wait, which must also pump events.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (app().synth_job && std::chrono::steady_clock::now() < deadline) {
    pump_worker_events(app());
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(app().synth_job) << "the synth track never arrived";
  ASSERT_TRUE(app().playback_session && app().playback_session->bass && app().playback_session->synth);
  // Within 1 dB. A synth levelled to the stem before scaling would miss by about 12 dB.
  EXPECT_NEAR(rms_db(app().playback_session->synth->buffer()), rms_db(app().playback_session->bass->buffer()), 1.0);
}

TEST_F(RealWorker, MidiExportNamesTheFile) {
  install_demo_groove(app());
  // Queued before the export, because the chooser answers during the call and an empty queue
  // counts as cancelled.
  chooser_->answers.push_back(std::optional<std::filesystem::path>{dir_ / "groove.mid"});
  export_with_dialog(app(), service::ExportKind::Midi);
  run_until_idle();
  EXPECT_EQ(toast_texts().back(), "Exported MIDI: groove.mid");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "groove.mid"));
}

}  // namespace
}  // namespace mln::app
