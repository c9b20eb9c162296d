// The transcription pipeline on stand-in models: stage reports and their
// texts, the harmony thread beside the separation, what note detection is
// given, cancellation and failures; and the Transcribe job's events.

#include "engine/service/transcription_pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/base/thread_name.hpp"
#include "engine/infra/decode_audio.hpp"
#include "engine/infra/demo_song.hpp"
#include "engine/service/transcribe_job.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/separation_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::service {
namespace {

namespace dt = demix::testing;
using namespace std::chrono_literals;

// The first seconds of the demo mix: chords, a key and a tempo to find.
const pcm::AudioBuffer& demo_clip() {
  // Rendered once and shared by the tests. It is const because several of them compare the
  // pipeline's output with it, so tests that need another buffer change a copy.
  static const pcm::AudioBuffer clip = [] {
    pcm::AudioBuffer mix = infra::render_demo_groove_audio(infra::build_demo_groove_document()).mix;
    // Five seconds of stereo at 44100 Hz are 441000 interleaved samples. The "1/1" in the expected
    // separation texts depends on this length.
    mix.samples.resize(2 * 44100 * 5);  // one separation segment
    return mix;
  }();
  return clip;
}

std::string standin_digest(std::string_view name) { return dt::standin(name).sha256; }

AiModelSet standin_models(bool with_separation, std::string_view separator = test::standin_separation) {
  AiModelSet models{.basic_pitch_model = test::standin_model(test::standin_basic_pitch),
                    .crepe_model = test::standin_model(test::standin_crepe),
                    .bass_model = std::nullopt,
                    .runtime_library = dt::installed_runtime()};
  // Leaving bass_model empty is what makes the pipeline skip the separation and detect on the
  // recording.
  if (with_separation) models.bass_model = test::standin_model(separator);
  return models;
}

// Everything the callbacks saw, in order, from either thread.
struct Recorder {
  // Guards the lists while callbacks arrive from two threads. stages() and saw_stage() read
  // without it, so call them after the run has returned; saw_stage_message() takes it and may be
  // called during a run.
  std::mutex lock;
  std::vector<std::string> order;  // "progress", "analysis", "stems"
  std::vector<StageProgress> progress;
  std::vector<pcm::AudioBuffer> bass_stems;
  std::function<void(const StageProgress&)> on_progress;
  bool throw_in_analysis = false;

  // The callbacks hold a pointer to this recorder, so it must outlive the run that uses them.
  PipelineCallbacks callbacks(AppLocale language = 0) {
    PipelineCallbacks c;
    c.language = language;
    c.progress = std::make_shared<const std::function<void(const StageProgress&)>>([this](const StageProgress& p) {
      {
        std::lock_guard guard(lock);
        order.push_back("progress");
        progress.push_back(p);
      }
      // Called after the lock is released: a hook that asks saw_stage_message() would otherwise
      // lock the same non-recursive mutex twice and hang.
      if (on_progress) on_progress(p);
    });
    c.analysis = std::make_shared<const std::function<void(HarmonyAnalysis)>>([this](HarmonyAnalysis) {
      // Thrown before anything is recorded, so a broken listener leaves no "analysis" entry in the
      // order.
      if (throw_in_analysis) throw std::runtime_error("listener broke");
      std::lock_guard guard(lock);
      order.push_back("analysis");
    });
    c.stems = std::make_shared<const std::function<void(pcm::AudioBuffer, pcm::AudioBuffer)>>(
        [this](pcm::AudioBuffer bass, pcm::AudioBuffer) {
          std::lock_guard guard(lock);
          order.push_back("stems");
          bass_stems.push_back(std::move(bass));
        });
    return c;
  }
  std::vector<std::string> stages() {
    std::vector<std::string> out;
    for (const StageProgress& p : progress) out.push_back(p.stage);
    return out;
  }
  bool saw_stage_message(std::string_view message) {
    std::lock_guard guard(lock);
    for (const StageProgress& p : progress) {
      if (p.message == message) return true;
    }
    return false;
  }
  bool saw_stage(std::string_view stage) {
    for (const StageProgress& p : progress) {
      if (p.stage == stage) return true;
    }
    return false;
  }
};

// A note detection that only records what it was given.
struct DetectionSpy {
  struct Call {
    pcm::AudioBuffer audio;
    bool separated = false;
    DetectionPitchRange range;
  };
  std::vector<Call> calls;
  // One fixed note, so tests can recognise the spy's answer in the result. Clearing it stands for
  // a recording without notes.
  std::vector<domain::FingeringInput> answer{{.start_s = 0.5, .duration_s = 0.25, .pitch = 40, .velocity = 90}};

  // The returned function refers to this spy, so the spy must outlive the stages. The paths,
  // runtime, token and callbacks are ignored, which keeps cancellation and progress out of the
  // spy's behaviour.
  NoteDetection detection() {
    return [this](const pcm::AudioBuffer& audio, bool separated, const std::filesystem::path&,
                  const std::filesystem::path&, const std::optional<onnx::ExactRuntimeLibrary>&,
                  DetectionPitchRange range, const cancel::CancellationToken&,
                  const PipelineCallbacks&) -> Result<std::vector<domain::FingeringInput>, TextError> {
      // Call stores the audio by value, so it can still be compared after the pipeline has
      // released its own buffers.
      calls.push_back({audio, separated, range});
      return answer;
    };
  }
};

PipelineStages spy_stages(DetectionSpy& spy, std::string_view separator = test::standin_separation) {
  // The tempo step is not set here, so a test that wants its own assigns it afterwards. The
  // separator must be the one given to standin_models, or the digest will not match.
  return {.separation_sha256 = standin_digest(separator), .note_detection = spy.detection()};
}

std::string text_of(const TranscriptionOutcome& outcome) {
  if (std::holds_alternative<outcome::Cancelled>(outcome)) return "(cancelled)";
  if (auto* f = std::get_if<outcome::Failed>(&outcome)) return f->message;
  return "(done)";
}

TranscriptionResult& done(TranscriptionOutcome& outcome) {
  if (auto* d = std::get_if<outcome::Done>(&outcome)) return d->result;
  // Throwing puts the outcome's text into the test report; a wrong variant access would not say
  // why the run failed. The returned reference points into the outcome, which must stay alive.
  throw std::runtime_error("not done: " + text_of(outcome));
}

TranscriptionOutcome run(Recorder& recorder, const AiModelSet& models, const PipelineStages& stages,
                         const cancel::CancellationToken& token = {}, TranscribeSettings settings = {},
                         AppLocale language = 0, std::optional<WaveformOverview> waveform = std::nullopt) {
  // The audio is handed over already decoded, so "clip.wav" needs no file behind it and serves as
  // a name. Without a waveform argument the pipeline builds one itself.
  return run_transcription_pipeline("clip.wav", pcm::share_audio_buffer(demo_clip()), std::move(waveform), settings, models, token,
                                    recorder.callbacks(language), stages);
}

TEST(DetectionPitchRange, RunsFromTheLowestOpenStringTo16OverTheHighest) {
  using domain::Tuning;
  struct Case {
    Tuning tuning;
    bool separated;
    DetectionPitchRange range;
  };
  // Standard tuning runs from 28 to an open G string at 43, and 43 + 16 = 59. A separated stem
  // gets one semitone more, 60. Drop D and five strings move the low end to 26 and 23 and leave
  // the top alone.
  for (const Case& c : {Case{Tuning::Standard, false, {28, 59}}, Case{Tuning::Standard, true, {28, 60}},
                        Case{Tuning::DropD, false, {26, 59}}, Case{Tuning::FiveString, true, {23, 60}}}) {
    EXPECT_EQ(detection_pitch_range(c.tuning, c.separated), c.range) << static_cast<int>(c.tuning);
  }
}

TEST(TranscriptionPipeline, ACancelledTokenEndsItBeforeAnyStage) {
  Recorder recorder;
  DetectionSpy spy;
  cancel::CancellationToken token;
  // Cancelled before the run starts, so even the first stage report would be one too many.
  token.request_cancel();
  auto outcome = run(recorder, standin_models(true), spy_stages(spy), token);
  EXPECT_EQ(text_of(outcome), "(cancelled)");
  EXPECT_TRUE(recorder.progress.empty());
  EXPECT_TRUE(spy.calls.empty());
}

TEST(TranscriptionPipeline, WithoutASeparationModelTheRecordingIsDetected) {
  Recorder recorder;
  DetectionSpy spy;
  auto outcome = run(recorder, standin_models(false), spy_stages(spy));
  TranscriptionResult& result = done(outcome);

  EXPECT_FALSE(recorder.saw_stage("separate"));
  // Four reports in a fixed order. The spy reports no progress, so the "transcribe" entry comes
  // from the pipeline itself.
  EXPECT_EQ(recorder.stages(), (std::vector<std::string>{"waveform", "harmony", "transcribe", "tab"}));
  EXPECT_EQ(recorder.progress[1],
            (StageProgress{"harmony", "Analyzing tempo, key & chords…", 0.25f}));
  ASSERT_EQ(spy.calls.size(), 1u);
  EXPECT_FALSE(spy.calls[0].separated);
  EXPECT_EQ(spy.calls[0].range, (DetectionPitchRange{28, 59}));
  // Compares the whole buffer: without separation, detection must get the recording unchanged.
  EXPECT_EQ(spy.calls[0].audio, demo_clip());
  EXPECT_TRUE(recorder.bass_stems.empty());
  // No stems may appear in the result, since none were made and none were supplied.
  EXPECT_FALSE(result.bass || result.accompaniment);
  EXPECT_EQ(result.source->buffer(), demo_clip());
  EXPECT_EQ(result.metadata.path, "clip.wav");
  EXPECT_FALSE(result.waveform_columns.empty());
  ASSERT_TRUE(result.harmony.key_signature);
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_EQ(result.notes[0].pitch, 40u);
}

TEST(TranscriptionPipeline, WithASeparationModelTheStemIsDetected) {
  Recorder recorder;
  DetectionSpy spy;
  // Drop D also shows that the setting reaches detection: its low end is 26 instead of the default
  // 28.
  TranscribeSettings drop_d{.tuning_key = "drop-d", .separate = true};
  auto outcome = run(recorder, standin_models(true), spy_stages(spy), {}, drop_d);
  TranscriptionResult& result = done(outcome);

  // With separation the harmony analysis runs beside it on its own thread and makes no stage
  // report; its result arrives through the analysis callback.
  EXPECT_FALSE(recorder.saw_stage("harmony"));
  ASSERT_GE(recorder.progress.size(), 3u);
  EXPECT_EQ(recorder.progress[1], (StageProgress{"separate", "Loading bass separation model…", 0.16f}));
  float last = 0.0f;
  bool counted = false;
  for (const StageProgress& p : recorder.progress) {
    // Only separation reports are bound to 0.16 to 0.66; the stages before and after lie outside.
    // The last one seen must reach the top of that share.
    if (p.stage != "separate") continue;
    EXPECT_GE(p.fraction, 0.16f);
    EXPECT_LE(p.fraction, 0.66f);
    last = p.fraction;
    counted = counted || p.message == "Separating bass · 1/1";
  }
  EXPECT_FLOAT_EQ(last, 0.66f);
  EXPECT_TRUE(counted);

  ASSERT_EQ(recorder.bass_stems.size(), 1u);
  ASSERT_EQ(spy.calls.size(), 1u);
  EXPECT_TRUE(spy.calls[0].separated);
  EXPECT_EQ(spy.calls[0].range, (DetectionPitchRange{26, 60}));
  // The listener and detection must get the same stem, sample for sample, and the result must hold
  // it too.
  EXPECT_EQ(spy.calls[0].audio, recorder.bass_stems[0]);
  ASSERT_TRUE(result.bass && result.accompaniment);
  EXPECT_EQ(*result.bass, recorder.bass_stems[0]);
  // The analysis arrives from the harmony thread before the stems.
  EXPECT_EQ(std::count(recorder.order.begin(), recorder.order.end(), "analysis"), 1);
  // std::find returns end when nothing matches, which would also satisfy this comparison for a
  // missing "stems". The size check on bass_stems and the count of one analysis rule that out.
  EXPECT_LT(std::find(recorder.order.begin(), recorder.order.end(), "analysis"),
            std::find(recorder.order.begin(), recorder.order.end(), "stems"));
}

// The tempo step's spectrograms and the separation's first segment would
// otherwise set the job's memory peak together.
TEST(TranscriptionPipeline, TheFirstSeparationSegmentWaitsForTheTempoStep) {
  // Both outcomes matter: a tempo step that fails must also release the waiting separation, or the
  // run would not come to an end.
  for (const bool fails : {false, true}) {
    Recorder recorder;
    DetectionSpy spy;
    std::atomic<bool> segment_ran_during_tempo = false;
    PipelineStages stages = spy_stages(spy);
    // Replaces the tempo step with a slow one. It runs while the separation side may be reporting,
    // so it uses the locking query and stores its finding in an atomic.
    stages.tempo_step = [&](const pcm::AudioBuffer& mono,
                            bpm::BpmRange range) -> Result<bpm::TempoAnalysis, bpm::TempoError> {
      // Long enough for a separation that did not wait to finish its segment and report "1/1",
      // which the next line would then see.
      std::this_thread::sleep_for(300ms);  // a stand-in segment takes far less
      segment_ran_during_tempo = recorder.saw_stage_message("Separating bass · 1/1");
      if (fails) return std::unexpected(bpm::TempoError("no tempo"));
      // Without a failure the real analysis runs, so the rest of the job gets a usable tempo and
      // can finish.
      return bpm::analyze_tempo(mono, range);
    };
    auto outcome = run(recorder, standin_models(true), stages, {}, {.separate = true});
    EXPECT_FALSE(segment_ran_during_tempo) << fails;
    // Each layer puts its own prefix before the tempo error, so the full text shows the path the
    // failure took.
    EXPECT_EQ(text_of(outcome), fails ? "chord analysis failed: analysis failed: no tempo" : "(done)");
  }
}

TEST(TranscriptionPipeline, AGivenWaveformIsKeptUnlessItHasNoColumns) {
  const waveform::WaveformColumn column{};
  for (bool empty : {true, false}) {
    Recorder recorder;
    DetectionSpy spy;
    WaveformOverview given;
    // An overview without columns counts as none given. The given one has two columns, fewer than
    // a built one for this clip, so the results can be told apart.
    if (!empty) {
      given.columns = {column, column};
      given.levels = {given.columns};
    }
    auto outcome = run(recorder, standin_models(false), spy_stages(spy), {}, {}, 0, given);
    TranscriptionResult& result = done(outcome);
    EXPECT_EQ(recorder.saw_stage("waveform"), empty);
    if (empty) {
      EXPECT_GT(result.waveform_columns.size(), 2u);
      // The finest level comes first and repeats the columns themselves.
      EXPECT_EQ(result.waveform_levels.front(), result.waveform_columns);
    } else {
      EXPECT_EQ(result.waveform_columns, given.columns);
      // The given levels must come back as they were, not be computed again from the columns.
      EXPECT_EQ(result.waveform_levels, given.levels);
    }
  }
}

TEST(TranscriptionPipeline, AThrowingAnalysisListenerFailsTheJobAfterTheStems) {
  Recorder recorder;
  recorder.throw_in_analysis = true;
  DetectionSpy spy;
  auto outcome = run(recorder, standin_models(true), spy_stages(spy));
  // An exception that left the harmony thread's function would end the program, so it has to be
  // caught there and turned into this failure.
  EXPECT_EQ(text_of(outcome), "Harmony analysis thread panicked");
  EXPECT_EQ(recorder.bass_stems.size(), 1u);
  // The stems were delivered, but detection did not start: the harmony thread's result is
  // collected between the two.
  EXPECT_TRUE(spy.calls.empty());
}

TEST(TranscriptionPipeline, ChineseLocalesGetEveryTextInChinese) {
  // The real detection over the stand-in pitch models, so its texts appear too.
  const std::vector<std::string> chinese{"正在生成波形…",   "正在加载贝斯分离模型…", "正在分离贝斯轨 · 第 1/1 段",
                                         "正在分离贝斯分轨…", "正在 AI 识别贝斯音符…", "正在细化贝斯瞬态起音…",
                                         "正在校准贝斯音高精度…", "正在优化贝斯指法把位…"};
  const std::vector<std::string> english{"Building waveform…",
                                         "Loading bass separation model…",
                                         "Separating bass · 1/1",
                                         "Isolating bass stem (HTDemucs)…",
                                         "Detecting bass notes (Basic Pitch)…",
                                         "Refining bass transients…",
                                         "Refining bass pitch (CREPE)…",
                                         "Optimizing bass tablature fingering…"};
  // Locales 1 and 2 get the Chinese texts. 0 and 5 get English, so a locale without texts of its
  // own falls back to it.
  for (AppLocale language : {AppLocale{0}, AppLocale{1}, AppLocale{2}, AppLocale{5}}) {
    Recorder recorder;
    // No note_detection is set, which selects the real one.
    auto outcome = run(recorder, standin_models(true), {.separation_sha256 = standin_digest(test::standin_separation)},
                       {}, {}, language);
    ASSERT_TRUE(std::holds_alternative<outcome::Done>(outcome)) << text_of(outcome);
    const auto& texts = language == 1 || language == 2 ? chinese : english;
    std::vector<std::string> seen;
    for (const StageProgress& p : recorder.progress) {
      // Stages report the same text repeatedly as their fraction grows, so each text is kept once.
      if (std::find(seen.begin(), seen.end(), p.message) == seen.end()) seen.push_back(p.message);
    }
    std::vector<std::string> sorted_seen = seen;
    std::vector<std::string> sorted_texts = texts;
    // Sorting leaves the order out of the comparison. Equal lists mean that no text is missing,
    // extra or left in the other language.
    std::sort(sorted_seen.begin(), sorted_seen.end());
    std::sort(sorted_texts.begin(), sorted_texts.end());
    EXPECT_EQ(sorted_seen, sorted_texts) << "language " << int(language);
  }
}

TEST(TranscriptionPipeline, DetectionProgressStaysInItsShares) {
  Recorder recorder;
  auto outcome = run(recorder, standin_models(true), {.separation_sha256 = standin_digest(test::standin_separation)});
  ASSERT_TRUE(std::holds_alternative<outcome::Done>(outcome)) << text_of(outcome);
  struct Share {
    std::string_view message;
    float low, high;
  };
  // The shares touch: each stage starts at the fraction where the one before it ends, 0.73 and
  // then 0.78.
  const Share shares[] = {{"Detecting bass notes (Basic Pitch)…", 0.68f, 0.73f},
                          {"Refining bass transients…", 0.73f, 0.78f},
                          {"Refining bass pitch (CREPE)…", 0.78f, 0.94f}};
  float previous = 0.0f;
  for (const StageProgress& p : recorder.progress) {
    // Checked over the whole run and not just detection, so the progress bar does not move
    // backwards between stages.
    EXPECT_GE(p.fraction, previous) << p.message;
    previous = p.fraction;
    for (const Share& s : shares) {
      if (p.message != s.message) continue;
      EXPECT_GE(p.fraction, s.low) << p.message;
      // The small margin allows for float rounding when a stage's own progress is scaled into its
      // share.
      EXPECT_LE(p.fraction, s.high + 1e-6f) << p.message;
    }
  }
}

TEST(TranscriptionPipeline, FailuresAfterACancelAreCancelledOnlyWhereTheStageHonoursIt) {
  {
    // The separator sees the cancel and fails: the job was cancelled.
    Recorder recorder;
    DetectionSpy spy;
    cancel::CancellationToken token;
    recorder.on_progress = [&](const StageProgress& p) {
      // Cancels from inside the callback at the first separation report, so the request is in
      // place before the separation can finish.
      if (p.stage == "separate") token.request_cancel();
    };
    auto outcome = run(recorder, standin_models(true), spy_stages(spy), token);
    EXPECT_EQ(text_of(outcome), "(cancelled)");
    EXPECT_TRUE(recorder.bass_stems.empty());
    EXPECT_TRUE(spy.calls.empty());
  }
  {
    // Decoding fails meanwhile: that failure stands.
    Recorder recorder;
    DetectionSpy spy;
    cancel::CancellationToken token;
    recorder.on_progress = [&](const StageProgress& p) {
      // The cancel comes before decoding has failed, yet the decode error is what the job must
      // report.
      if (p.stage == "decode") token.request_cancel();
    };
    test::TempDir dir;
    const auto missing = dir / "missing.wav";
    // No audio is passed, which makes the pipeline decode the path itself. The file is not
    // created, so decoding must fail.
    auto outcome = run_transcription_pipeline(missing, std::nullopt, std::nullopt, {}, standin_models(true), token,
                                              recorder.callbacks(), spy_stages(spy));
    // The expected text is taken from the decoder itself, so the test does not depend on how the
    // platform words the error.
    EXPECT_EQ(text_of(outcome), infra::decode_audio_file(missing).error().message());
    EXPECT_EQ(recorder.stages(), std::vector<std::string>{"decode"});
  }
  {
    // Detection fails while cancelled: cancelled; without a cancel: its text.
    for (bool cancelled : {true, false}) {
      Recorder recorder;
      cancel::CancellationToken token;
      PipelineStages stages{.separation_sha256 = "",
                            .note_detection = [&](auto&&...) -> Result<std::vector<domain::FingeringInput>, TextError> {
                              // The error text is the same in both runs although it mentions a
                              // cancel, so the outcome must follow the token and not the words.
                              if (cancelled) token.request_cancel();
                              return text_error("Basic Pitch ONNX inference failed: operation cancelled");
                            }};
      auto outcome = run(recorder, standin_models(false), stages, token);
      EXPECT_EQ(text_of(outcome), cancelled ? "(cancelled)" : "Basic Pitch ONNX inference failed: operation cancelled");
    }
  }
}

TEST(TranscriptionPipeline, SeparationErrorsAndRuntimeErrorsAreReported) {
  {
    Recorder recorder;
    DetectionSpy spy;
    auto outcome = run(recorder, standin_models(true), {.separation_sha256 = std::string(64, '0'),
                                                        .note_detection = spy.detection()});
    // The message carries more than this phrase, so the search accepts it at any position and a
    // failure prints the whole text.
    EXPECT_NE(text_of(outcome).find("model checksum mismatch"), std::string::npos) << text_of(outcome);
    EXPECT_TRUE(spy.calls.empty());
  }
  {
    Recorder recorder;
    DetectionSpy spy;
    AiModelSet models = standin_models(false);
    // Changes this copy of the model set alone. The runtime library is an optional that
    // standin_models has filled, so it can be dereferenced here.
    models.runtime_library->sha256 = std::string(64, 'a');
    auto outcome = run(recorder, models, spy_stages(spy));
    // rfind with position 0 tests for a prefix; what follows it is left open.
    EXPECT_EQ(text_of(outcome).rfind("ONNX Runtime init failed: ", 0), 0u) << text_of(outcome);
  }
}

TEST(TranscriptionPipelineConcurrent, ACancelFromAnotherThreadStopsASeparationThatNeverEnds) {
  Recorder recorder;
  DetectionSpy spy;
  cancel::CancellationToken token;
  // Set by the pipeline's callback and polled by the canceller thread, hence atomic. It and the
  // token are declared before the thread, so they outlive it.
  std::atomic<bool> separating = false;
  recorder.on_progress = [&](const StageProgress& p) {
    if (p.stage == "separate") separating = true;
  };
  // The jthread asks its loop to stop when the test leaves early.
  std::jthread canceller([&](std::stop_token stop) {
    while (!separating && !stop.stop_requested()) std::this_thread::sleep_for(1ms);
    // The report comes before the model runs, so this pause lets the separation enter its endless
    // loop; a cancel before that would not test stopping a running model.
    std::this_thread::sleep_for(50ms);
    token.request_cancel();
  });
  auto outcome = run(recorder, standin_models(true, test::standin_separation_loop),
                     spy_stages(spy, test::standin_separation_loop), token);
  canceller.join();
  EXPECT_EQ(text_of(outcome), "(cancelled)");
  EXPECT_TRUE(spy.calls.empty());
}

// ---------------------------------------------------------------------------
// the Transcribe job

DiscoveryEnvironment standin_environment(bool with_separation) {
  DiscoveryEnvironment env;
  // std::less<> allows lookups by string_view without building a string for each one.
  std::map<std::string, std::string, std::less<>> vars{
      {"MARROWLINE_BASIC_PITCH_ONNX", test::standin_model(test::standin_basic_pitch).string()},
      {"TOLVANE_SOFTWARE_CREPE_ONNX", test::standin_model(test::standin_crepe).string()},
      {"ORT_DYLIB_PATH", test::installed_onnx_runtime().string()},
      {"MARROWLINE_RESOURCES", "/nonexistent-marrowline-resources"}};
  if (with_separation) vars["MARROWLINE_BASS_MODEL"] = test::standin_model(test::standin_separation).string();
  // The map is captured by value because the function outlives this scope. Names outside the map
  // read as unset, so the settings of the machine running the tests have no influence.
  env.variable = [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  return env;
}

struct JobRun {
  std::vector<WorkerEvent> events;
  int repaints = 0;
};

JobRun run_job(jobs::Transcribe job, TranscribeJobOptions options) {
  // Nothing reads the channel until the job has returned, so 1024 places must be enough for the
  // events of a whole run.
  auto [sender, receiver] = sync::make_bounded_channel<WorkerEvent>(1024);
  JobRun out;
  // The harmony thread asks for repaints too, beside the job's own thread.
  std::atomic<int> repaints = 0;
  RepaintNotifier notifier([&repaints] { ++repaints; });
  run_transcribe_job(job, sender, notifier, options);
  while (auto event = receiver.try_receive()) out.events.push_back(std::move(*event));
  out.repaints = repaints.load();
  return out;
}

jobs::Transcribe clip_job(AppLocale language = 0) {
  jobs::Transcribe job;
  job.source = pcm::share_audio_buffer(demo_clip());
  job.source_path = "clip.wav";
  // Two different values other than 0, so an event with a default or swapped id would show up in
  // the comparisons.
  job.job = JobId{.generation = 3, .serial = 7};
  job.language = language;
  return job;
}

TEST(TranscribeJob, AFailedModelSearchFailsAfterTheFirstReport) {
  DiscoveryEnvironment nothing;
  nothing.variable = [](std::string_view name) -> std::optional<std::string> {
    // The resources folder is redirected to a path that does not exist, and the other variables
    // read as unset, so the search has nothing to find.
    if (name == "MARROWLINE_RESOURCES") return "/nonexistent-marrowline-resources";
    return std::nullopt;
  };
  for (AppLocale language : {AppLocale{0}, AppLocale{2}}) {
    JobRun got = run_job(clip_job(language), {.environment = nothing, .stages = {}});
    ASSERT_EQ(got.events.size(), 2u);
    const auto& progress = std::get<events::Progress>(got.events[0]);
    EXPECT_EQ(progress.message, language == 2 ? "正在加载本地 AI 模型…" : "Locating local AI models…");
    EXPECT_FLOAT_EQ(progress.fraction, 0.04f);
    const auto& failed = std::get<events::Failed>(got.events[1]);
    // The search error is the same in both languages; only the progress text is translated.
    EXPECT_EQ(failed.message, locate_ai_models(nothing).error().message());
    EXPECT_EQ(failed.job, (JobId{3, 7}));
    // One repaint request for each event, the failure included.
    EXPECT_EQ(got.repaints, 2);
  }
}

TEST(TranscribeJob, ACancelledTokenGivesCancelledWithoutStageReports) {
  jobs::Transcribe job = clip_job();
  job.cancel.request_cancel();
  // The environment is complete, so the model search succeeds and the job ends through the cancel
  // and not through a missing model.
  JobRun got = run_job(job, {.environment = standin_environment(true), .stages = {}});
  ASSERT_EQ(got.events.size(), 2u);
  // The first report is sent before the token is looked at, so even a cancelled job gives one
  // progress event.
  EXPECT_FLOAT_EQ(std::get<events::Progress>(got.events[0]).fraction, 0.04f);
  EXPECT_TRUE(std::holds_alternative<events::Cancelled>(got.events[1]));
}

TEST(TranscribeJob, EventsArriveInProtocolOrderAndTheSessionHoldsTheStems) {
  DetectionSpy spy;
  JobRun got = run_job(clip_job(), {.environment = standin_environment(true), .stages = spy_stages(spy)});
  ASSERT_GE(got.events.size(), 4u);
  std::vector<std::size_t> kinds;
  for (const WorkerEvent& e : got.events) {
    // The id must be on progress events too, not just on the final one.
    EXPECT_EQ(worker_event_job(e), (JobId{3, 7}));
    if (!std::holds_alternative<events::Progress>(e)) kinds.push_back(e.index());
  }
  // These are positions in the WorkerEvent variant, so reordering its alternatives changes the
  // numbers expected here.
  EXPECT_EQ(kinds, (std::vector<std::size_t>{4, 5, 6}));  // AnalysisReady, StemsReady, TranscriptionDone
  EXPECT_EQ(got.repaints, static_cast<int>(got.events.size()));
  const auto& done_event = std::get<events::TranscriptionDone>(got.events.back());
  // The number at the end follows the count of notes: 1 here, 0 in the test without notes.
  EXPECT_EQ(done_event.session.id, "transcribed:clip.wav:1");
  EXPECT_TRUE(done_event.session.bass && done_event.session.accompaniment && done_event.session.synth);
  ASSERT_EQ(done_event.result.notes.size(), 1u);
}

TEST(TranscribeJob, NoNotesGiveASessionWithoutASynthTrack) {
  DetectionSpy spy;
  // Success with an empty list is not a failure: the job still ends with TranscriptionDone, just
  // without a synth track.
  spy.answer.clear();
  JobRun got = run_job(clip_job(), {.environment = standin_environment(false), .stages = spy_stages(spy)});
  const auto& done_event = std::get<events::TranscriptionDone>(got.events.back());
  EXPECT_TRUE(done_event.result.notes.empty());
  EXPECT_EQ(done_event.session.id, "transcribed:clip.wav:0");
  EXPECT_FALSE(done_event.session.synth || done_event.session.bass);
}

// A project that holds a bass stem of this recording keeps its notes from it
// when no separation model is found; a stem of another length is none of it,
// and the notes come from the recording as before.
TEST(TranscribeJob, WithoutASeparationModelTheProjectsOwnStemIsDetected) {
  const pcm::AudioBuffer own = infra::render_demo_groove_audio(infra::build_demo_groove_document()).bass;
  pcm::AudioBuffer stem = own;
  // Cut to the clip's length, because a kept stem is matched to the recording by length.
  stem.samples.resize(demo_clip().samples.size());
  pcm::AudioBuffer shorter = own;
  // Three seconds against the clip's five: 264600 samples instead of 441000.
  shorter.samples.resize(2 * 44100 * 3);
  for (const bool fits : {true, false}) {
    DetectionSpy spy;
    jobs::Transcribe job = clip_job();
    job.kept_bass = pcm::share_audio_buffer(fits ? stem : shorter);
    job.kept_accompaniment = pcm::share_audio_buffer(demo_clip());
    JobRun got = run_job(job, {.environment = standin_environment(false), .stages = spy_stages(spy)});
    ASSERT_EQ(spy.calls.size(), 1u) << fits;
    EXPECT_EQ(spy.calls[0].separated, fits);
    EXPECT_EQ(spy.calls[0].audio, fits ? stem : demo_clip());
    EXPECT_EQ(spy.calls[0].range, (DetectionPitchRange{28, fits ? std::uint8_t{60} : std::uint8_t{59}}));
    const auto& done_event = std::get<events::TranscriptionDone>(got.events.back());
    // With a usable stem nothing counts as skipped, although no model was found. The short stem is
    // turned down for detection, and the result then names the missing model as the reason.
    EXPECT_EQ(done_event.result.separation_skipped,
              fits ? std::nullopt : std::optional(SeparationSkipped::ModelMissing));
    // The stems stay the project's own: none made, the kept ones played.
    EXPECT_FALSE(done_event.result.bass || done_event.result.accompaniment);
    ASSERT_TRUE(done_event.session.bass);
    // Even the stem that was too short for detection stays in the session for playback.
    EXPECT_EQ(done_event.session.bass->buffer(), fits ? stem : shorter);
  }
}

// Shutdown while the harmony stage runs: the worker cancels the job, the
// pipeline waits for the harmony thread and the worker ends. The harmony
// thread's repaint request holds it until the cancel, so the shutdown always
// meets a running transcription. The thread sanitizer build runs this.
TEST(TranscribeJobConcurrent, ShutdownDuringATranscriptionCancelsItAndReturns) {
  // The worker started below is given no environment, so the models are set through the process's
  // real variables for the length of this test.
  test::ScopedEnv basic_pitch("MARROWLINE_BASIC_PITCH_ONNX", test::standin_model(test::standin_basic_pitch).string());
  test::ScopedEnv crepe("TOLVANE_SOFTWARE_CREPE_ONNX", test::standin_model(test::standin_crepe).string());
  test::ScopedEnv runtime("ORT_DYLIB_PATH", test::installed_onnx_runtime().string());
  test::ScopedEnv resources("MARROWLINE_RESOURCES", "/nonexistent-marrowline-resources");
  // Unset, so that a separation model configured on the machine cannot lengthen the run.
  test::ScopedEnv bass("MARROWLINE_BASS_MODEL", std::nullopt);

  jobs::Transcribe job = clip_job();
  // Copied before the job is moved into the worker. The copy shares its state with the job's
  // token, so it shows the cancel made by the shutdown.
  const cancel::CancellationToken token = job.cancel;
  std::atomic<bool> held = false;
  auto started = start_worker(RepaintNotifier([&] {
    // Repaint requests also come from other threads. Holding one of those would block the wrong
    // part of the job, so only the harmony thread is stopped here.
    if (current_thread_name() != kHarmonyThreadName) return;
    held = true;
    // Waits about 20 seconds at most, so a shutdown that fails to cancel makes the test fail
    // instead of hanging.
    for (int i = 0; i < 20000 && !token.is_cancelled(); ++i) std::this_thread::sleep_for(1ms);
  }));
  ASSERT_TRUE(started) << started.error().message();
  WorkerHandle& worker = *started;
  ASSERT_TRUE(worker.submit(std::move(job)));
  for (int i = 0; i < 20000 && !held; ++i) std::this_thread::sleep_for(1ms);
  // Checked before the shutdown: otherwise the worker might be stopped before the harmony stage is
  // reached, and the case would go untested.
  ASSERT_TRUE(held);

  worker.shutdown();
  EXPECT_TRUE(token.is_cancelled());
  // The finished job's token must be gone from the worker's register, or entries would pile up
  // with each job.
  EXPECT_EQ(worker.registered_token_count(), 0u);
  // After the shutdown no thread is left to run a job, so submit has to refuse it and say so.
  EXPECT_FALSE(worker.submit(jobs::RenderSynthTrack{}));
}

}  // namespace
}  // namespace mln::service
