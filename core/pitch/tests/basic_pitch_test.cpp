// Basic Pitch runs on the stand-in models, whose planes are the window's own
// samples: stitching, the lead-in, dropped edge frames, progress, shapes and
// cancellation are checked value by value.

#include "core/pitch/basic_pitch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "core/base/numeric.hpp"
#include "core/onnx/runtime_near_model.hpp"
#include "core/pcm/channel_conversion.hpp"
#include "core/pitch/detail/model_session.hpp"
#include "core/pitch/detail/mono_audio.hpp"
#include "core/pitch/tests/model_fixtures.hpp"
#include "core/resample/convert.hpp"
#include "tests/support/standin_models.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tiny_models.hpp"

namespace mln::pitch {
namespace {

using mln::test::standin_model;
using test::ProgressLog;

// What the stand-in gives for stitched frame `frame`, bin `bin`: window
// frame/142 contributes its frames 15..156, each 88 consecutive samples of
// the lead-in zeros followed by the audio; the onset plane starts 172 x 88
// samples later in the window.
float expected_value(const std::vector<float>& samples, std::uint64_t frame, std::uint64_t bin, bool onset) {
  // Example: frame 143, bin 2 of the note plane is window 1, frame 16 there, so padded = 36164 +
  // 1408 + 2 = 37574 and the value is sample 33734. Windows start 36164 samples apart, far more
  // than 142 x 88, so a frame taken from the wrong window shows up.
  const std::uint64_t window = frame / 142;
  const std::uint64_t in_window = frame % 142 + 15;
  const std::uint64_t padded = window * 36164 + (onset ? 172 * 88 : 0) + in_window * 88 + bin;
  // The 3840 lead-in zeros cover the first frames: in the note plane sample 0 appears at frame 28,
  // bin 56, since 43 x 88 + 56 = 3840.
  if (padded < 3840) return 0.0f;
  const std::uint64_t i = padded - 3840;
  // The last window runs past the audio and reads zeros there, which for 220500 samples makes the
  // final 13 onset frames all zero.
  return i < samples.size() ? samples[i] : 0.0f;
}

TEST(BasicPitchFrames, TimesAndExpectedCounts) {
  struct Case {
    std::uint64_t frame;
    std::uint64_t ms;
  };
  // From frame 171 to 172 the time moves by only 2 ms instead of about 12, so it is not a fixed
  // multiple of the frame number; these cases pin that step.
  for (const Case& c : {Case{0, 0}, Case{1, 12}, Case{171, 1985}, Case{172, 1987}, Case{344, 3973}}) {
    EXPECT_EQ(seconds_to_ms(basic_pitch_frame_time(c.frame)), c.ms) << c.frame;
  }
  // The counts fit samples x 142 / 36164 rounded down: 254 x 142 = 36068 falls short of one frame,
  // 255 x 142 = 36210 reaches it, and 220500 gives 865.8, so 865.
  EXPECT_EQ(basic_pitch_expected_frames(0), 0u);
  EXPECT_EQ(basic_pitch_expected_frames(254), 0u);
  EXPECT_EQ(basic_pitch_expected_frames(255), 1u);
  EXPECT_EQ(basic_pitch_expected_frames(220500), 865u);
  // No overflow in the product.
  EXPECT_EQ(basic_pitch_expected_frames(std::numeric_limits<std::uint64_t>::max()), 72432188321722053u);
}

TEST(BasicPitchActivations, MakeRefusesPlanesThatAreNotWholeFrames) {
  EXPECT_TRUE(make_basic_pitch_activations(std::vector<float>(176), std::vector<float>(176)));
  auto differ = make_basic_pitch_activations(std::vector<float>(176), std::vector<float>(88));
  ASSERT_FALSE(differ);
  EXPECT_EQ(differ.error().message(), "analysis failed: Basic Pitch note/onset activation lengths differ: 176 != 88");
  // Both planes have the same length here, so only the test for whole frames of 88 can refuse
  // them.
  auto partial = make_basic_pitch_activations(std::vector<float>(100), std::vector<float>(100));
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().message(),
            "analysis failed: Basic Pitch activations contain 100 values, which is not divisible by 88 pitch bins");
}

TEST(PitchSessions, ThreadCountsFollowTheAffinityMask) {
  struct Case {
    std::optional<std::uint32_t> cpus;
    int basic_pitch;
    int crepe;
  };
  // 5 CPUs halve to 2, and 1 CPU gives 0, raised to 2. At 12 both caps still allow 6; at 16 the
  // half is 8, cut to 6 by the first cap and kept by the second.
  for (const Case& c : {Case{std::nullopt, 2, 2}, Case{1, 2, 2}, Case{2, 2, 2}, Case{5, 2, 2}, Case{6, 3, 3},
                        Case{12, 6, 6}, Case{16, 6, 8}, Case{64, 6, 8}}) {
    EXPECT_EQ(detail::intra_op_threads(c.cpus, 6), c.basic_pitch) << c.cpus.value_or(0);
    EXPECT_EQ(detail::intra_op_threads(c.cpus, 8), c.crepe) << c.cpus.value_or(0);
  }
}

TEST(RunBasicPitch, StitchesTenSecondsIntoExpectedFramesValueByValue) {
  BasicPitchSession session = test::open_basic_pitch(standin_model(mln::test::standin_basic_pitch));
  // 1/262144 is a power of two and 220500 is below 262144, so multiples of it are exact floats
  // below 1, and the planes can be compared with ASSERT_EQ rather than a tolerance.
  const pcm::AudioBuffer audio = test::index_ramp(220500, 22050, 1.0f / 262144.0f);
  ProgressLog progress;
  auto planes = run_basic_pitch(session, audio, cancel::CancellationToken(), progress.callback());
  ASSERT_TRUE(planes) << planes.error().message();

  ASSERT_EQ(planes->frames(), 865u);
  ASSERT_EQ(planes->onset.size(), 865u * 88);
  for (std::uint64_t f = 0; f < 865; ++f) {
    for (std::uint64_t b = 0; b < 88; ++b) {
      ASSERT_EQ(planes->note[f * 88 + b], expected_value(audio.samples, f, b, false)) << f << " " << b;
      ASSERT_EQ(planes->onset[f * 88 + b], expected_value(audio.samples, f, b, true)) << f << " " << b;
    }
  }
  // Seven windows (6 x 142 < 865 <= 7 x 142), then the closing 1.0.
  std::vector<float> expected;
  // Six windows give 852 / 865, and the seventh would give 994 / 865 and is held at 1.0, so the
  // list ends in two 1.0 entries, eight in all.
  for (int w = 1; w <= 7; ++w) expected.push_back(std::min(1.0f, static_cast<float>(142 * w) / 865.0f));
  expected.push_back(1.0f);
  EXPECT_EQ(progress.fractions, expected);
}

TEST(RunBasicPitch, EmptyAndShortAudio) {
  // The 4-D stand-in fails any call, so a success proves no call was made.
  struct Case {
    const char* name;
    std::string_view model;
    std::uint64_t samples;
    bool succeeds;
    std::vector<float> progress;
  };
  // 254 samples are short of one frame, yet a window is still run: the 4-D model turns that call
  // into an error, and the good model gives one progress report and empty planes. With no samples
  // neither happens.
  for (const Case& c : {
           Case{"empty: no call, no progress", mln::test::standin_basic_pitch_4d, 0, true, {}},
           Case{"254 samples: one window is run", mln::test::standin_basic_pitch_4d, 254, false, {}},
           Case{"254 samples: empty planes after 1.0", mln::test::standin_basic_pitch, 254, true, {1.0f}},
       }) {
    BasicPitchSession session = test::open_basic_pitch(standin_model(c.model));
    ProgressLog progress;
    auto planes =
        run_basic_pitch(session, test::index_ramp(c.samples, 22050, 0.001f), cancel::CancellationToken(), progress.callback());
    EXPECT_EQ(planes.has_value(), c.succeeds) << c.name;
    if (planes) {
      EXPECT_EQ(*planes, BasicPitchActivations{}) << c.name;
    }
    EXPECT_EQ(progress.fractions, c.progress) << c.name;
  }
}

TEST(RunBasicPitch, OutputShapes) {
  struct Case {
    std::string_view model;
    const char* error;  // null: accepted
  };
  for (const Case& c : {
           Case{mln::test::standin_basic_pitch_rank2, nullptr},
           Case{mln::test::standin_basic_pitch_30_frames,
                "analysis failed: Basic Pitch output StatefulPartitionedCall:1 shape is not a note matrix"},
           Case{mln::test::standin_basic_pitch_87_bins,
                "analysis failed: Basic Pitch output StatefulPartitionedCall:1 shape is not a note matrix"},
           Case{mln::test::standin_basic_pitch_4d,
                "analysis failed: Basic Pitch output StatefulPartitionedCall:1 has invalid shape [1, 172, 88, 1]"},
       }) {
    BasicPitchSession session = test::open_basic_pitch(standin_model(c.model));
    const pcm::AudioBuffer audio = test::index_ramp(50000, 22050, 1.0f / 65536.0f);
    auto planes = run_basic_pitch(session, audio, cancel::CancellationToken(), nullptr);
    if (c.error == nullptr) {
      ASSERT_TRUE(planes) << c.model << ": " << planes.error().message();
      // The rank-2 model must give the same planes as the plain one: its different output rank
      // must not change a value.
      BasicPitchSession plain = test::open_basic_pitch(standin_model(mln::test::standin_basic_pitch));
      EXPECT_EQ(*planes, *run_basic_pitch(plain, audio, cancel::CancellationToken(), nullptr));
    } else {
      ASSERT_FALSE(planes) << c.model;
      EXPECT_EQ(planes.error().message(), c.error);
    }
  }
}

TEST(RunBasicPitch, StereoIsAveragedThenResampledAndNonFiniteSamplesCountAsZero) {
  BasicPitchSession session = test::open_basic_pitch(standin_model(mln::test::standin_basic_pitch));
  pcm::AudioBuffer stereo{.layout = pcm::ChannelLayout::stereo(), .samples = {}, .sample_rate = 44100, .planar = false};
  for (int i = 0; i < 44100; ++i) {
    stereo.samples.push_back(0.5f * std::sin(0.01f * static_cast<float>(i)));
    stereo.samples.push_back(0.25f * std::cos(0.003f * static_cast<float>(i)));
  }
  // Already mono at 22050 Hz, so running it needs neither step; equal planes pin the order in
  // which the run averages and resamples.
  const pcm::AudioBuffer by_hand = *resample::resample_clip(pcm::downmix_to_mono(stereo), 22050);
  auto planes = run_basic_pitch(session, stereo, cancel::CancellationToken(), nullptr);
  ASSERT_TRUE(planes);
  EXPECT_EQ(*planes, *run_basic_pitch(session, by_hand, cancel::CancellationToken(), nullptr));

  pcm::AudioBuffer spoiled = stereo;
  pcm::AudioBuffer zeroed = stereo;
  // The samples are interleaved, so 2000 is the left channel of frame 1000 and 3001 the right of
  // frame 1500. Zeroing must come before averaging: the other channel's sample then still
  // contributes its half, which would be lost if the averaged value were zeroed instead.
  spoiled.samples[2000] = std::numeric_limits<float>::quiet_NaN();
  spoiled.samples[3001] = std::numeric_limits<float>::infinity();
  zeroed.samples[2000] = 0.0f;
  zeroed.samples[3001] = 0.0f;
  auto from_spoiled = run_basic_pitch(session, spoiled, cancel::CancellationToken(), nullptr);
  ASSERT_TRUE(from_spoiled);
  EXPECT_EQ(*from_spoiled, *run_basic_pitch(session, zeroed, cancel::CancellationToken(), nullptr));
  for (float v : from_spoiled->note) ASSERT_TRUE(std::isfinite(v));
}

TEST(RunBasicPitch, ResampleFailureIsItsOwnVariant) {
  BasicPitchSession session = test::open_basic_pitch(standin_model(mln::test::standin_basic_pitch));
  // A rate of 0 cannot be resampled; the error must keep its own variant and its own text, with no
  // prefix added by PitchError.
  auto planes = run_basic_pitch(session, test::index_ramp(1000, 0, 0.001f), cancel::CancellationToken(), nullptr);
  ASSERT_FALSE(planes);
  EXPECT_EQ(planes.error().kind(), PitchErrorKind::Resample);
  EXPECT_EQ(planes.error().message(), resample::ResampleError::unsupported_sample_rate(0).message());
}

TEST(RunBasicPitch, CancelBeforeBetweenWindowsAndDuringACall) {
  const pcm::AudioBuffer audio = test::index_ramp(220500, 22050, 1.0f / 262144.0f);
  {
    BasicPitchSession session = test::open_basic_pitch(standin_model(mln::test::standin_basic_pitch));
    cancel::CancellationToken token;
    token.request_cancel();
    ProgressLog progress;
    auto planes = run_basic_pitch(session, audio, token, progress.callback());
    ASSERT_FALSE(planes);
    EXPECT_EQ(planes.error().message(), "operation cancelled");
    EXPECT_TRUE(progress.fractions.empty());
  }
  {
    BasicPitchSession session = test::open_basic_pitch(standin_model(mln::test::standin_basic_pitch));
    cancel::CancellationToken token;
    int calls = 0;
    // Cancelling from the first progress report must stop the run before the second window
    // reports; uncancelled, this audio makes eight reports.
    auto planes = run_basic_pitch(session, audio, token, [&](float) {
      ++calls;
      token.request_cancel();
    });
    ASSERT_FALSE(planes);
    EXPECT_EQ(planes.error().kind(), PitchErrorKind::Cancelled);
    EXPECT_EQ(calls, 1);
  }
  {
    // The endless model returns only when the run is terminated.
    BasicPitchSession session = test::open_basic_pitch(standin_model(mln::test::standin_basic_pitch_loop));
    cancel::CancellationToken token;
    // The thread holds its own copy of the token, and cancelling the copy must reach the run. The
    // delay gives the run time to enter the model call.
    std::thread canceller([token] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      token.request_cancel();
    });
    auto planes = run_basic_pitch(session, audio, token, nullptr);
    // Joined before the assertions: a failing ASSERT returns from the test, and destroying a
    // joinable std::thread ends the program.
    canceller.join();
    ASSERT_FALSE(planes);
    EXPECT_EQ(planes.error().message(), "operation cancelled");
  }
}

TEST(RunBasicPitch, ALateCancelAfterTheRunIsHarmlessAndTheSessionStaysUsable) {
  BasicPitchSession session = test::open_basic_pitch(standin_model(mln::test::standin_basic_pitch));
  const pcm::AudioBuffer audio = test::index_ramp(30000, 22050, 0.0001f);
  cancel::CancellationToken token;
  auto first = run_basic_pitch(session, audio, token, nullptr);
  ASSERT_TRUE(first);
  // The first run has returned, so the request must find no call to terminate. The second run
  // takes a fresh token because this one has been cancelled.
  EXPECT_TRUE(token.request_cancel());
  auto second = run_basic_pitch(session, audio, cancel::CancellationToken(), nullptr);
  ASSERT_TRUE(second);
  EXPECT_EQ(*first, *second);
}

TEST(LoadBasicPitch, ErrorsAreBackendUnavailable) {
  // The message nests two prefixes: the first from PitchError, the rest from the runtime layer's
  // own text.
  auto missing = load_basic_pitch_with_runtime("/nonexistent/model.onnx", test::installed_runtime());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "backend unavailable: model runtime unavailable: ONNX model file was not found: /nonexistent/model.onnx");

  onnx::ExactRuntimeLibrary forged = test::installed_runtime();
  forged.sha256 = std::string(64, '0');
  // The model file exists this time, so the failure comes from binding the runtime, not from
  // looking up the model.
  auto unbound = load_basic_pitch_with_runtime(standin_model(mln::test::standin_basic_pitch), forged);
  ASSERT_FALSE(unbound);
  EXPECT_EQ(unbound.error().kind(), PitchErrorKind::BackendUnavailable);
}

TEST(LoadBasicPitch, IgnoresARuntimePlantedInASharedDirectory) {
  // Everything under the system's temporary folder can be written by anyone.
  mln::test::TempDir dir;
  if (onnx::is_private_directory(dir.path())) GTEST_SKIP() << "the temporary folder is private here";
  std::filesystem::copy_file(standin_model(mln::test::standin_basic_pitch), dir / "model.onnx");
  std::filesystem::create_directory(dir / "onnxruntime");
  // The link leads to the installed runtime rather than a dummy file, so the load could succeed if
  // this directory were searched.
  std::filesystem::create_symlink(mln::test::installed_onnx_runtime(), dir / "onnxruntime/libonnxruntime.so");
  auto session = load_basic_pitch(dir / "model.onnx");
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind(), PitchErrorKind::BackendUnavailable);
  // Not found, rather than refused, shows that the planted library was passed over.
  EXPECT_NE(session.error().message().find("ONNX Runtime binary was not found"), std::string::npos)
      << session.error().message();
}

TEST(LoadBasicPitch, FindsTheRuntimeNearTheInstalledModel) {
  const auto model = mln::test::source_dir() / "resources/models/basic-pitch-onnx/model.onnx";
  if (!std::filesystem::is_regular_file(model)) GTEST_SKIP() << "scripts/setup installs " << model;
  if (!onnx::is_private_directory(model.parent_path())) {
    GTEST_SKIP() << "the checkout lies in a folder others may write to, where no runtime is searched for";
  }
  // No runtime is passed in, so load_basic_pitch has to find one by itself, starting from the
  // model's path.
  auto session = load_basic_pitch(model);
  ASSERT_TRUE(session) << session.error().message();
  EXPECT_EQ(session->session().output_names().size(), 3u);
}

}  // namespace
}  // namespace mln::pitch
