// CREPE runs on the stand-in models, whose row is the frame's first 360
// samples: centring, masks, the gate, batching, shapes and cancellation are
// checked value by value.

#include "core/pitch/crepe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "core/pitch/tests/model_fixtures.hpp"
#include "tests/support/standin_models.hpp"

namespace mln::pitch {
namespace {

using mln::test::standin_model;
using test::ProgressLog;

// Row f of the stand-in: samples f*160 - 512 .. f*160 - 153, zero outside.
float expected_value(const std::vector<float>& samples, std::uint64_t frame, std::uint64_t bin) {
  // The sum is made signed before 512 is taken off, as frames 0 to 3 begin ahead of the audio and
  // would wrap around in unsigned arithmetic. Frame 3, bin 0 gives -32.
  const std::int64_t i = static_cast<std::int64_t>(frame * 160 + bin) - 512;
  if (i < 0 || i >= static_cast<std::int64_t>(samples.size())) return 0.0f;
  return samples[static_cast<std::size_t>(i)];
}

// Rows whose frame is asked for hold the stand-in's values, all others zero.
void expect_rows(const CrepeActivations& out, const std::vector<float>& samples, const std::vector<bool>& evaluated) {
  // The size check comes first because the loop indexes the flags by frame. A failed assertion
  // leaves this helper but not the test that called it.
  ASSERT_EQ(out.frames(), evaluated.size());
  for (std::uint64_t f = 0; f < out.frames(); ++f) {
    for (std::uint64_t b = 0; b < 360; ++b) {
      const float want = evaluated[f] ? expected_value(samples, f, b) : 0.0f;
      ASSERT_EQ(out.probabilities[f * 360 + b], want) << "frame " << f << " bin " << b;
    }
  }
}

TEST(RunCrepe, EveryFrameCentredOnItsHop) {
  CrepeSession session = test::open_crepe(standin_model(mln::test::standin_crepe), 256);
  EXPECT_EQ(session.batch_size(), 256u);
  EXPECT_EQ(session.frame_stride(), 1u);
  // The step is a power of two, so the ramp values are exact in float and distinct. A window
  // shifted by one sample would therefore fail.
  const pcm::AudioBuffer audio = test::index_ramp(16000, 16000, 1.0f / 16384.0f);
  ProgressLog progress;
  auto out = run_crepe(session, audio, std::nullopt, 0.0f, cancel::CancellationToken(), progress.callback());
  ASSERT_TRUE(out) << out.error().message();
  // 16000 samples: 101 frames; frame 0 sees 512 zeros ahead of the audio.
  expect_rows(*out, audio.samples, std::vector<bool>(101, true));
  for (std::uint64_t b = 0; b < 360; ++b) EXPECT_EQ(out->probabilities[b], 0.0f);
  // One batch holds the 101 frames and reports 1.0, then the end of the run reports 1.0 again.
  EXPECT_EQ(progress.fractions, (std::vector<float>{1.0f, 1.0f}));
}

TEST(RunCrepe, MasksAndTheGateChooseTheFrames) {
  const pcm::AudioBuffer audio = test::index_ramp(16000, 16000, 1.0f / 16384.0f);
  // Shorter than the 101 frames: those past the end of the mask count as not asked for.
  std::vector<std::uint8_t> short_mask(50, 1);
  std::vector<std::uint8_t> sparse(101, 0);
  sparse[0] = sparse[7] = sparse[100] = 1;

  std::vector<bool> first_fifty(101, false);
  std::fill(first_fifty.begin(), first_fifty.begin() + 50, true);
  std::vector<bool> picked(101, false);
  picked[0] = picked[7] = picked[100] = true;
  // Samples reach 0.25 at index 4095: windows of frames up to 26 lie below
  // an RMS of 0.25 (frame 26 centres on 4160, mean square < 0.25^2).
  std::vector<bool> loud(101, false);
  for (std::uint64_t f = 0; f < 101; ++f) {
    double sum = 0.0;
    // Clamped before subtracting, since the index is unsigned.
    const std::uint64_t from = f * 160 > 512 ? f * 160 - 512 : 0;
    const std::uint64_t to = std::min<std::uint64_t>(f * 160 + 512, 16000);
    for (std::uint64_t i = from; i < to; ++i) sum += static_cast<double>(audio.samples[i]) * audio.samples[i];
    // The divisor is the number of real samples in the window, not 1024, so padding does not make
    // edge frames quieter. Frame 100 averages just the last 512 samples. A level equal to the gate
    // passes.
    loud[f] = static_cast<float>(std::sqrt(sum / static_cast<double>(to - from))) >= 0.25f;
  }
  // The gate must split the frames, or its case would prove nothing.
  ASSERT_FALSE(loud[0]);
  ASSERT_TRUE(loud[100]);

  struct Case {
    const char* name;
    // The span is a view, so the mask vectors are declared outside the loop and outlive the run.
    std::optional<std::span<const std::uint8_t>> mask;
    float gate;
    std::vector<bool> evaluated;
  };
  for (const Case& c : {Case{"short mask", short_mask, 0.0f, first_fifty}, Case{"sparse mask", sparse, 0.0f, picked},
                        Case{"gate", std::nullopt, 0.25f, loud}}) {
    CrepeSession session = test::open_crepe(standin_model(mln::test::standin_crepe), 256);
    auto out = run_crepe(session, audio, c.mask, c.gate, cancel::CancellationToken(), nullptr);
    ASSERT_TRUE(out) << c.name;
    SCOPED_TRACE(c.name);
    expect_rows(*out, audio.samples, c.evaluated);
  }
}

TEST(RunCrepe, NothingToEvaluateMakesNoModelCall) {
  // The 3-D stand-in fails any call, so a success proves no call was made.
  const std::vector<std::uint8_t> none(101, 0);
  struct Case {
    const char* name;
    std::uint64_t samples;
    std::optional<std::span<const std::uint8_t>> mask;
    float gate;
    std::uint64_t frames;
    std::vector<float> progress;
  };
  // Empty audio has no frames and reports no progress, while skipping all 101 frames still reports
  // 1.0 once. The ramp peaks at about 0.977, so no window can reach a gate of 2.0.
  for (const Case& c : {Case{"empty audio", 0, std::nullopt, 0.0f, 0, {}},
                        Case{"all-zero mask", 16000, none, 0.0f, 101, {1.0f}},
                        Case{"all below the gate", 16000, std::nullopt, 2.0f, 101, {1.0f}}}) {
    CrepeSession session = test::open_crepe(standin_model(mln::test::standin_crepe_3d), 256);
    ProgressLog progress;
    auto out = run_crepe(session, test::index_ramp(c.samples, 16000, 1.0f / 16384.0f), c.mask, c.gate,
                         cancel::CancellationToken(), progress.callback());
    // The error is read only when the assertion fails, as the streamed message is not evaluated
    // otherwise.
    ASSERT_TRUE(out) << c.name << ": " << out.error().message();
    EXPECT_EQ(out->frames(), c.frames) << c.name;
    // Skipped frames still get their rows, filled with zeros, so frame indices keep their meaning.
    EXPECT_EQ(out->probabilities, std::vector<float>(c.frames * 360, 0.0f)) << c.name;
    EXPECT_EQ(progress.fractions, c.progress) << c.name;
  }
}

TEST(RunCrepe, ThreeHundredFramesInBatchesOf256And44) {
  CrepeSession session = test::open_crepe(standin_model(mln::test::standin_crepe), 256);
  // 299 hops give 300 frames, because a frame is centred on both ends. The smaller step keeps the
  // longer ramp below 1 and still exact.
  const pcm::AudioBuffer audio = test::index_ramp(299 * 160, 16000, 1.0f / 65536.0f);
  ProgressLog progress;
  auto out = run_crepe(session, audio, std::nullopt, 0.0f, cancel::CancellationToken(), progress.callback());
  ASSERT_TRUE(out);
  expect_rows(*out, audio.samples, std::vector<bool>(300, true));
  ASSERT_EQ(progress.fractions.size(), 3u);
  // Progress counts finished frames: 256 of 300 after the first batch, 300 of 300 after the
  // second, then the closing report.
  EXPECT_FLOAT_EQ(progress.fractions[0], 256.0f / 300.0f);
  EXPECT_NEAR(progress.fractions[0], 0.8533f, 1e-4f);
  EXPECT_EQ(progress.fractions[1], 1.0f);
  EXPECT_EQ(progress.fractions[2], 1.0f);
}

TEST(RunCrepe, OutputShapesOtherThanFramesBy360AreRefused) {
  struct Case {
    std::string_view model;
    const char* shape;
  };
  // The 101 frames fit in one batch, so 101 rows are expected. The models miss in turn on bin
  // count, number of dimensions and row count.
  for (const Case& c : {Case{mln::test::standin_crepe_361, "[101, 361]"}, Case{mln::test::standin_crepe_3d, "[101, 360, 1]"},
                        Case{mln::test::standin_crepe_extra_row, "[102, 360]"}}) {
    CrepeSession session = test::open_crepe(standin_model(c.model), 256);
    auto out = run_crepe(session, test::index_ramp(16000, 16000, 0.001f), std::nullopt, 0.0f,
                         cancel::CancellationToken(), nullptr);
    ASSERT_FALSE(out) << c.model;
    EXPECT_EQ(out.error().message(),
              std::string("analysis failed: CREPE output probabilities has shape ") + c.shape + ", expected [101, 360]");
  }
}

TEST(LoadCrepe, BatchSizeZeroFailsBeforeLoading) {
  // Neither the model nor the runtime record exist: only the batch size is looked at.
  const char* message = "analysis failed: CREPE batch size must be greater than zero";
  auto near = load_crepe("/nonexistent/full.onnx", 0);
  ASSERT_FALSE(near);
  EXPECT_EQ(near.error().message(), message);
  auto exact = load_crepe_with_runtime("/nonexistent/full.onnx", 0, onnx::ExactRuntimeLibrary{});
  ASSERT_FALSE(exact);
  EXPECT_EQ(exact.error().message(), message);

  // With a batch size of 1 and a real runtime the load gets past the first check, and the missing
  // model file surfaces as an unavailable backend.
  auto missing = load_crepe_with_runtime("/nonexistent/full.onnx", 1, test::installed_runtime());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), PitchErrorKind::BackendUnavailable);
}

TEST(RunCrepe, CancelBeforeBetweenBatchesAndDuringACall) {
  const pcm::AudioBuffer audio = test::index_ramp(16000, 16000, 0.00005f);
  {
    CrepeSession session = test::open_crepe(standin_model(mln::test::standin_crepe), 16);
    cancel::CancellationToken token;
    token.request_cancel();
    auto out = run_crepe(session, audio, std::nullopt, 0.0f, token, nullptr);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "operation cancelled");
  }
  {
    // Batches of 16 split the 101 frames into seven, so there is work left when the first report
    // cancels the run.
    CrepeSession session = test::open_crepe(standin_model(mln::test::standin_crepe), 16);
    cancel::CancellationToken token;
    ProgressLog progress;
    auto out = run_crepe(session, audio, std::nullopt, 0.0f, token, [&](float f) {
      progress.fractions.push_back(f);
      token.request_cancel();
    });
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), PitchErrorKind::Cancelled);
    // The single report shows that no second batch was completed.
    EXPECT_EQ(progress.fractions, (std::vector<float>{16.0f / 101.0f}));
  }
  {
    // The whole input fits in one batch, so checks between batches cannot end this run; the call
    // in progress has to be interrupted.
    CrepeSession session = test::open_crepe(standin_model(mln::test::standin_crepe_loop), 256);
    cancel::CancellationToken token;
    // The token is captured by copy, and the test depends on copies sharing their cancelled state.
    // The session is already open, so the delay runs against inference rather than loading.
    std::thread canceller([token] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      token.request_cancel();
    });
    auto out = run_crepe(session, audio, std::nullopt, 0.0f, token, nullptr);
    // Joined before the assertions: a failed one returns from the test, and destroying a thread
    // that is still joinable terminates the program.
    canceller.join();
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "operation cancelled");
  }
}

TEST(CrepeActivations, MakeRefusesPartialRows) {
  // 720 values are two full rows; 700 are one row and 340 left over.
  EXPECT_TRUE(make_crepe_activations(std::vector<float>(720)));
  auto partial = make_crepe_activations(std::vector<float>(700));
  ASSERT_FALSE(partial);
  EXPECT_EQ(partial.error().message(),
            "analysis failed: CREPE output contains 700 values, which is not divisible by 360 pitch bins");
}

}  // namespace
}  // namespace mln::pitch
