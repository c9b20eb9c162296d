// The Transcribe job on the demo mix with the installed models: once with
// the real pitch models and the stand-in separator, once with every real
// model. How good the notes are is the bench's to say; here the job must
// run through, in protocol order, with notes the tuning can play. Skipped,
// saying why, when setup has not installed the models.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "engine/infra/demo_song.hpp"
#include "engine/service/transcribe_job.hpp"
#include "tests/support/separation_fixtures.hpp"
#include "tests/support/tiny_models.hpp"

namespace mln::service {
namespace {

namespace fs = std::filesystem;

fs::path resources() { return test::source_dir() / "resources"; }

// A directory or a missing path counts as not installed, so the tests below skip instead of
// failing inside the job.
bool installed(const models::ModelFile& model) { return fs::is_regular_file(resources() / model.relative_path); }

// Variable lookups are answered from a fixed map and not from the process, so the machine's own
// settings don't reach the job this way. Without a bass model, MARROWLINE_BASS_MODEL is answered
// with nullopt.
DiscoveryEnvironment installed_environment(std::optional<fs::path> bass_model) {
  std::map<std::string, std::string, std::less<>> vars{{"MARROWLINE_RESOURCES", resources().string()}};
  if (bass_model) vars["MARROWLINE_BASS_MODEL"] = bass_model->string();
  DiscoveryEnvironment env;
  // The map is captured by value because the lookup is called after this function has returned.
  // Its std::less<> comparator lets find take the string_view without building a string.
  env.variable = [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  return env;
}

std::vector<WorkerEvent> run_demo_job(const TranscribeJobOptions& options) {
  // The channel is drained after the job returns, so its capacity has to hold all the events of
  // one run. A send into a full channel would wait for a reader that never comes.
  auto [sender, receiver] = sync::make_bounded_channel<WorkerEvent>(4096);
  jobs::Transcribe job;
  job.source = pcm::share_audio_buffer(infra::render_demo_groove_audio(infra::build_demo_groove_document()).mix);
  job.source_path = "demo.wav";
  job.job = JobId{2, 5};
  run_transcribe_job(job, sender, RepaintNotifier(), options);
  std::vector<WorkerEvent> out;
  while (auto event = receiver.try_receive()) out.push_back(std::move(*event));
  return out;
}

std::string describe(const WorkerEvent& event) {
  if (auto* f = std::get_if<events::Failed>(&event)) return "Failed: " + f->message;
  return "event index " + std::to_string(event.index());
}

// Progress (0.04 first, then the stages), AnalysisReady, StemsReady, done.
const events::TranscriptionDone* expect_protocol_order(const std::vector<WorkerEvent>& got) {
  // Three one-off events and at least two progress reports make five.
  EXPECT_GE(got.size(), 5u);
  EXPECT_FLOAT_EQ(std::get<events::Progress>(got.front()).fraction, 0.04f);
  std::vector<std::size_t> others;
  // Fractions may repeat but not fall, so 0.04, 0.3, 0.3 passes and 0.3, 0.2 does not.
  float last_fraction = 0.0f;
  for (const WorkerEvent& e : got) {
    if (auto* p = std::get_if<events::Progress>(&e)) {
      EXPECT_GE(p->fraction, last_fraction) << p->message;
      last_fraction = p->fraction;
    } else {
      others.push_back(e.index());
    }
  }
  // These are positions in the WorkerEvent variant, so reordering its alternatives changes the
  // numbers expected here. A Failed event shows up as another index, and its text is then printed.
  EXPECT_EQ(others, (std::vector<std::size_t>{4, 5, 6})) << describe(got.back());
  // Points into the caller's vector, which must outlive it; null when the last event is of another
  // kind.
  return std::get_if<events::TranscriptionDone>(&got.back());
}

void expect_playable(const std::vector<domain::Note>& notes, domain::Tuning tuning) {
  ASSERT_FALSE(notes.empty());
  const auto range = detection_pitch_range(tuning, true);
  for (const domain::Note& note : notes) {
    EXPECT_GE(note.pitch, range.low) << note.id;
    EXPECT_LE(note.pitch, range.high) << note.id;
    EXPECT_LE(note.fret, domain::kHighestFret) << note.id;
    EXPECT_LT(note.string, domain::string_count(tuning)) << note.id;
    // Strict, so a note of zero length fails too.
    EXPECT_LT(note.start_ms, note.end_ms) << note.id;
  }
}

TEST(TranscribeRealModels, RealPitchModelsAfterTheStandInSeparator) {
  if (!installed(models::basic_pitch_model) || !installed(models::crepe_model)) {
    GTEST_SKIP() << "pitch models not installed under " << resources() << " (run scripts/setup)";
  }
  const auto separator = demix::testing::standin(test::standin_separation);
  const auto got = run_demo_job(
      {.environment = installed_environment(separator.path), .stages = {.separation_sha256 = separator.sha256}});
  const events::TranscriptionDone* done = expect_protocol_order(got);
  ASSERT_NE(done, nullptr) << describe(got.back());
  // The id ends in the note count: 42 notes give "transcribed:demo.wav:42".
  EXPECT_EQ(done->session.id, fmt::format("transcribed:demo.wav:{}", done->result.notes.size()));
  EXPECT_TRUE(done->session.bass && done->session.accompaniment && done->session.synth);
  expect_playable(done->result.notes, domain::Tuning::Standard);
  EXPECT_FALSE(done->result.harmony.chord_regions.empty());
}

TEST(TranscribeRealModels, EveryRealModelOnTheDemoMix) {
  if (!installed(models::basic_pitch_model) || !installed(models::crepe_model) ||
      !installed(models::separation_model)) {
    GTEST_SKIP() << "models not installed under " << resources() << " (run scripts/setup)";
  }
  // With no bass model named, the job has to find the separator through the resources folder.
  const auto got = run_demo_job({.environment = installed_environment(std::nullopt), .stages = {}});
  const events::TranscriptionDone* done = expect_protocol_order(got);
  ASSERT_NE(done, nullptr) << describe(got.back());
  ASSERT_TRUE(done->session.bass && done->session.accompaniment);
  expect_playable(done->result.notes, domain::Tuning::Standard);
}

}  // namespace
}  // namespace mln::service
