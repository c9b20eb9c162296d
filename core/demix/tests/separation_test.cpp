// The whole separation on the stand-in models: segments and progress,
// exact overlap-add, the interface variants, errors and cancellation.

#include "core/demix/separation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <sched.h>
#include <unistd.h>

#include "core/onnx/runtime_near_model.hpp"
#include "tests/support/separation_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::demix {
namespace {

namespace fs = std::filesystem;
using testing::RecordingSink;
using testing::error_text;
using testing::standin_config;
using testing::stereo_clip;

TEST(SeparateStems, SegmentsAndProgressFollowTheHop) {
  // Segments start one hop apart, and the hop is three quarters of the 343980-frame segment:
  // 257985. A clip of exactly one hop needs one segment. A clip of 343980 frames needs a second
  // one from frame 257985, which holds 85995 clip frames and is padded for the rest.
  const struct {
    std::uint64_t frames;
    std::vector<float> fractions;
    std::uint64_t total;
  } cases[] = {
      {257985, {0.22f, 0.28f, 0.30f, 0.38f, 0.86f, 0.9f, 1.0f}, 1},
      {343980, {0.22f, 0.28f, 0.30f, 0.38f, 0.63f, 0.86f, 0.9f, 1.0f}, 2},  // second segment zero-padded
      {0, {0.22f, 0.28f, 0.30f, 0.38f, 0.9f, 1.0f}, 0},                    // session built, no segment
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    RecordingSink sink;
    auto out = separate_stems(standin_config(test::standin_separation), stereo_clip(c.frames), {.sink = sink.sink()});
    ASSERT_TRUE(out) << error_text(out);
    // The whole list is compared, so a missing, repeated or reordered report fails as well as a
    // wrong value.
    EXPECT_EQ(sink.fractions(), c.fractions);
    std::vector<std::uint8_t> stages;
    for (const ProgressEvent& e : sink.events) {
      stages.push_back(e.stage);
      // Only segment reports carry counts; in the other stages both counts have to be 0.
      if (e.stage == stage::segments) {
        EXPECT_EQ(e.total, c.total);
      } else {
        EXPECT_FALSE(e.completed || e.total);
      }
    }
    EXPECT_EQ(stages.back(), stage::done);
    ASSERT_EQ(out->stems.size(), 1u);
    EXPECT_EQ(out->stems[0].kind.kind, StemKind::Kind::Bass);
    // The stem has the clip's length, two samples per frame, so the padding of the last segment
    // must not show up in it.
    EXPECT_EQ(out->stems[0].audio.samples.size(), 2 * c.frames);
    EXPECT_EQ(out->stems[0].level, c.frames == 0 ? 0.0f : 1.0f);
    EXPECT_EQ(out->engine, "stem-splitter-ort");
    EXPECT_EQ(out->model_name, "htdemucs_ft_bass");
    EXPECT_EQ(out->model_id, "htdemucs-ft-bass");
    EXPECT_EQ(out->input_sample_rate, 44100u);
    EXPECT_EQ(out->output_sample_rate, 44100u);
  }
}

TEST(SeparateStems, TheIdentityModelGivesTheInputBackInEitherLayout) {
  // The second segment starts at frame 257985, so frames 257985 to 343979 are a weighted mean of
  // two outputs. Its falling ramp would begin at frame 515970, past the end of the clip, so the
  // clip's tail keeps full weight.
  const pcm::AudioBuffer clip = stereo_clip(441000);  // 10 s, two segments
  const SeparationConfig config = standin_config(test::standin_separation_identity);
  auto interleaved = separate_stems(config, clip, {});
  auto planar = separate_stems(config, testing::to_planar(clip), {});
  ASSERT_TRUE(interleaved) << error_text(interleaved);
  ASSERT_TRUE(planar) << error_text(planar);
  const std::vector<float>& stem = interleaved->stems[0].audio.samples;
  ASSERT_EQ(stem.size(), clip.samples.size());
  // The window is 0 at the first frame, so that frame has no weight.
  EXPECT_EQ(stem[0], 0.0f);
  EXPECT_EQ(stem[1], 0.0f);
  float worst = 0.0f;
  // Starts at sample 2 because the two samples of the first frame are 0 in the stem whatever the
  // clip holds.
  for (std::size_t i = 2; i < stem.size(); ++i) worst = std::max(worst, std::abs(stem[i] - clip.samples[i]));
  EXPECT_LT(worst, 1e-6f);  // float rounding of w1·x + w2·x over w1 + w2
  // The layout matters only while the input planes are filled, so the two stems have to be equal
  // to the last bit, not just close.
  EXPECT_EQ(planar->stems[0].audio.samples, stem);
}

TEST(SeparateStems, InterfaceVariantsOfTheModel) {
  // 44100 frames fit into one segment, so each variant needs a single run and the differences come
  // from the model's interface alone.
  const pcm::AudioBuffer clip = stereo_clip(44100);
  auto reference = separate_stems(standin_config(test::standin_separation), clip, {});
  ASSERT_TRUE(reference) << error_text(reference);
  const struct {
    std::string_view model;
    std::string expected;  // "same" for the reference stem
  } cases[] = {
      {test::standin_separation_one_row,
       "inference failed: HTDemucs output has 1 stems, but the selected specialist row is missing"},
      {test::standin_separation_3d, "inference failed: unexpected HTDemucs output shape: [1, 4, 343980]"},
      {test::standin_separation_renamed, "same"},      // its only input and output, whatever their names
      {test::standin_separation_two_outputs, "same"},  // "stems", not the first output
      {test::standin_separation_short, "same"},        // 342980 frames cover the clip's 44100
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto out = separate_stems(standin_config(c.model), clip, {});
    if (c.expected != "same") {
      EXPECT_EQ(error_text(out), c.expected);
      // There is no stem to compare when an error was expected.
      continue;
    }
    ASSERT_TRUE(out) << error_text(out);
    EXPECT_EQ(out->stems[0].audio.samples, reference->stems[0].audio.samples);
  }
}

TEST(SeparateStems, RefusesInputAndConfigurationBeforeTouchingTheModel) {
  test::TempDir dir;
  const fs::path missing = dir / "absent.onnx";  // would fail verification if it were read
  const SeparationConfig with_model = set_separation_model_path({}, missing);
  pcm::AudioBuffer rate48k = stereo_clip(100);
  rate48k.sample_rate = 48000;
  const pcm::AudioBuffer mono{.layout = pcm::ChannelLayout::mono(), .samples = std::vector<float>(100),
                              .sample_rate = 44100, .planar = false};
  // The same samples under a layout that is two channels without being called stereo. Its expected
  // error is the missing model file, which shows that the layout check let it through.
  pcm::AudioBuffer two_channels = stereo_clip(100);
  two_channels.layout = pcm::ChannelLayout::multichannel(2);
  const struct {
    SeparationConfig config;
    pcm::AudioBuffer input;
    std::string expected;
  } cases[] = {
      {with_model, rate48k, "unsupported sample rate: 48000"},
      {with_model, mono, "unsupported channel layout: HTDemucs requires stereo input"},
      {{}, stereo_clip(100), "model not found: htdemucs_ft_bass requires an explicit local ONNX model"},
      {with_model, two_channels, "inference failed: model file does not exist: " + missing.string()},
  };
  // The first two cases name a model file that does not exist, yet the input's own error has to
  // come out, so the input is checked before the file.
  for (const auto& c : cases) EXPECT_EQ(error_text(separate_stems(c.config, c.input, {})), c.expected);
}

TEST(SeparateStems, TheStandInFailsAgainstTheInstalledModelsDigest) {
  SeparationConfig config = standin_config(test::standin_separation);
  config = set_separation_model_path(std::move(config), test::standin_model(test::standin_separation));
  EXPECT_EQ(config.model->sha256, models::separation_model.sha256);
  EXPECT_EQ(error_text(separate_stems(config, stereo_clip(100), {})),
            "inference failed: model checksum mismatch: " + test::standin_model(test::standin_separation).string());
}

TEST(SeparateStems, CancellingStopsAtTheNextPollAndReportsNothingMore) {
  const struct {
    const char* when;
    // Says at which progress report to cancel; null means the token is cancelled before the call
    // starts.
    std::function<bool(const ProgressEvent&)> cancel_at;
  } cases[] = {
      {"at verification", [](const ProgressEvent& e) { return e.fraction == 0.22f; }},
      {"between segments", [](const ProgressEvent& e) { return e.stage == stage::segments; }},
      {"before the call", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    cancel::CancellationToken token;
    if (!c.cancel_at) token.request_cancel();
    RecordingSink sink;
    sink.on_event = [&](const ProgressEvent& e) {
      if (c.cancel_at && c.cancel_at(e)) token.request_cancel();
    };
    // 600000 frames need three segments, starting at 0, 257985 and 515970, so a cancel at the
    // first segment report leaves two that must not run.
    auto out = separate_stems(standin_config(test::standin_separation), stereo_clip(600000),
                              {.sink = sink.sink(), .token = token});
    EXPECT_EQ(error_text(out), "operation cancelled");
    EXPECT_FALSE(sink.saw_stage(stage::assembly));
    EXPECT_FALSE(sink.saw_stage(stage::done));
    std::uint64_t segments = 0;
    for (const ProgressEvent& e : sink.events) segments += e.stage == stage::segments;
    // One segment report is allowed: in the "between segments" case it is the report that triggers
    // the cancel.
    EXPECT_LE(segments, 1u);
  }
}

TEST(SeparateStems, CancellingStopsARunningInference) {
  // The loop model never returns by itself: the result arrives only because
  // the cancel callback terminated the run.
  cancel::CancellationToken token;
  RecordingSink sink;
  // Atomic because the sink sets it while the canceller thread reads it in a loop.
  std::atomic<bool> session_built{false};
  sink.on_event = [&](const ProgressEvent& e) {
    // The cancel has to wait for this report. Before it, the polls inside the session build would
    // end the call, and the test would pass without terminating a run.
    if (e.stage == stage::session && e.fraction == 0.38f) session_built = true;
  };
  std::thread canceller([&] {
    while (!session_built) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the run start; not asserted
    token.request_cancel();
  });
  auto out = separate_stems(standin_config(test::standin_separation_loop), stereo_clip(1000),
                            {.sink = sink.sink(), .token = token});
  // Joined before the checks: the thread refers to the token and the flag on this stack, and
  // destroying a joinable std::thread ends the program.
  canceller.join();
  EXPECT_EQ(error_text(out), "operation cancelled");
  // A segment is reported only once its run has finished, and the only run here was terminated.
  EXPECT_FALSE(sink.saw_stage(stage::segments));
}

TEST(SeparationSession, PicksTheNamedInputAndOutputElseTheFirst) {
  // One list serves both pickers. "levels" stands first in the second case, so a picker that took
  // the first name without looking for its own would fail.
  const struct {
    std::vector<std::string> names;
    std::string input, output;
  } cases[] = {
      {{"audio"}, "audio", "audio"},
      {{"levels", "mix", "stems"}, "mix", "stems"},
      {{}, "inference failed: model has no inputs", "inference failed: model has no outputs"},
  };
  for (const auto& c : cases) {
    auto in = select_input_name(c.names);
    auto out = select_output_name(c.names);
    EXPECT_EQ(in ? *in : in.error().message(), c.input);
    EXPECT_EQ(out ? *out : out.error().message(), c.output);
  }
}

TEST(SeparationSession, ThreadsFollowTheAffinityMaskUpToEight) {
  cpu_set_t saved;
  // The mask is kept for two uses: the expected thread count, and putting the affinity back at the
  // end. With 16 CPUs in it the expected count is 8, with 4 it is 4.
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(separation_threads(), std::min(CPU_COUNT(&saved), kMaxSeparationThreads));

  // Confined to one CPU (taskset, a container's cpuset), the pool is one
  // thread: more would only wait for each other on that CPU.
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int confined = separation_threads();
  // The mask is restored before the result is checked, so a failing check cannot leave later tests
  // on this thread confined to one CPU.
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(confined, 1);
}

TEST(SeparationSession, ATokenCancelledDuringTheBuildFailsIt) {
  // build_separation_session does not bind a runtime itself, so a direct call needs this step
  // first.
  ASSERT_TRUE(onnx::ensure_onnx_runtime_bound(testing::installed_runtime()));
  cancel::CancellationToken token;
  // Although the token is cancelled before the build starts, the model is still loaded: the first
  // poll comes after the commit.
  token.request_cancel();
  auto session = build_separation_session(test::standin_model(test::standin_separation), {.token = token});
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().message(), "operation cancelled");
}

TEST(SeparationSession, WithoutARuntimeRecordTheLibraryIsFoundNearTheModel) {
  // A model in the build tree (owner-only, unlike the temporary folder) with
  // the installed runtime folder linked beside it.
  const fs::path root = fs::current_path() / ("near-model-" + std::to_string(::getpid()));
  if (!onnx::is_private_directory(fs::current_path())) {
    GTEST_SKIP() << "the build tree lies in a folder others may write to, where no runtime is searched for";
  }
  fs::create_directories(root / "models/m");
  // Two parent_path() calls drop the library's file name and the folder it lies in, so the link
  // points at the runtime's top folder. The link sits beside models/m, one level above the model
  // file.
  fs::create_directory_symlink(test::installed_onnx_runtime().parent_path().parent_path(), root / "models/onnxruntime");
  SeparationModelFile model = testing::standin(test::standin_separation);
  fs::copy_file(model.path, root / "models/m/model.onnx");
  model.path = root / "models/m/model.onnx";
  // The config starts from {} and gets only a model, so the runtime library has to come from the
  // search near that model.
  auto out = separate_stems(set_separation_model({}, model), stereo_clip(1000), {});
  // Cleaned up before the assertion, which would leave the test on failure. remove_all deletes the
  // symlink itself and does not follow it into the installed runtime.
  fs::remove_all(root);
  ASSERT_TRUE(out) << error_text(out);
}

}  // namespace
}  // namespace mln::demix
