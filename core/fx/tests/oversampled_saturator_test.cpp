/*
 * Checks a saturator that shapes samples in place, either at the input rate or between upsampling
 * and decimating filters at two or four times that rate. Filter history lives in the saturator,
 * while curve memory and presence coefficients belong to the caller and travel in a context on
 * each call. The curves are therefore first checked without oversampling, where no filter delay
 * hides their values, and the filters with a signal so small that the curve hardly bends it.
 */
#include "core/fx/oversampled_saturator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "tests/support/counting_allocator.hpp"

namespace mln::fx {
namespace {

// Keeps what a caller must hold between calls next to the saturator. The context is rebuilt for
// each run but refers to this memory, so what a curve stores is still there in the next run and
// tests can read or plant it.
struct Shaper {
  explicit Shaper(Oversampling factor, std::size_t max_block = 256)
      : saturator(new_oversampled_saturator(factor, max_block)) {}

  void run(std::span<float> block, SaturationCurve curve, float bias = 0.0f) {
    CurveContext context{.curve = curve, .bias = bias, .presence = presence, .memory = memory};
    saturate_oversampled(saturator, block, context);
  }
  // x is a copy used as a block of one sample; with oversampling the result would be filtered and
  // delayed, so direct curve values need Oversampling::Off.
  float one(float x, SaturationCurve curve, float bias = 0.0f) {
    run(std::span<float>(&x, 1), curve, bias);
    return x;
  }

  OversampledSaturator saturator;
  // Left at its defaults it passes the signal unchanged, which the flat-presence case below relies
  // on.
  FloatBiquadCoefficients presence;
  CurveMemory memory;
};

std::vector<float> sine(std::size_t n, double hz, double amplitude, double rate = 48000.0) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return v;
}

TEST(OversampledSaturator, WindowedTapsKeepTheirUnnormalisedSums) {
  const OversampledSaturator s = new_oversampled_saturator(Oversampling::Times4, 0);
  const double halfband = std::accumulate(s.halfband.begin(), s.halfband.end(), 0.0);
  const double decimator = std::accumulate(s.decimator_taps.begin(), s.decimator_taps.end(), 0.0);
  // The sums miss 0.5 and 1 by about 2 and 5 parts in 100000, well inside the 0.1 % that the
  // pass-band test allows.
  EXPECT_NEAR(halfband, 0.5000092, 1e-7);
  EXPECT_NEAR(decimator, 1.0000525, 3e-7);  // 1.00005233 to the last digit
  // Symmetric (linear phase).
  for (std::size_t k = 0; k < s.halfband.size(); ++k) EXPECT_EQ(s.halfband[k], s.halfband[23 - k]);
  // 79 taps pair up as 0 with 78, 1 with 77 and so on; tap 39 is the centre and its own mirror.
  for (std::size_t k = 0; k < s.decimator_taps.size(); ++k) EXPECT_EQ(s.decimator_taps[k], s.decimator_taps[78 - k]);
  EXPECT_NEAR(s.decimator_taps[39], 0.435f, 1e-7f);
}

TEST(OversampledSaturator, CurvesAtTheInputRate) {
  struct Case {
    const char* name;
    SaturationCurve curve;
    float bias;
    float x;
    float want;
  };
  const float ln_cosh = std::log(std::cosh(0.3f));
  // The wanted values follow from each formula. Cubic is 1.5x - 0.5x^3, so 0.5 gives 0.75 - 0.0625
  // = 0.6875. Soft is x - x^3/24 with x held to 2.5, so 3 gives about 1.849. Tanh averages the
  // curve between the previous and the present sample through ln cosh, then subtracts tanh of the
  // bias.
  const Case cases[] = {
      {"soft_clamps_at_2.5", SaturationCurve::Soft, 0.0f, 3.0f, 2.5f - 15.625f / 24.0f},
      {"soft_negative", SaturationCurve::Soft, 0.0f, -1.0f, -1.0f + 1.0f / 24.0f},
      {"cubic_half", SaturationCurve::Cubic, 0.0f, 0.5f, 0.6875f},
      {"cubic_one", SaturationCurve::Cubic, 0.0f, 1.0f, 1.0f},
      {"cubic_above_one", SaturationCurve::Cubic, 0.0f, 7.0f, 1.0f},
      {"cubic_below_minus_one", SaturationCurve::Cubic, 0.0f, -2.0f, -1.0f},
      {"tanh_first_sample_of_bias", SaturationCurve::Tanh, 0.3f, 0.0f, ln_cosh / 0.3f - std::tanh(0.3f)},
      {"exponential_bias_on_silence", SaturationCurve::Exponential, 0.3f, 0.0f, 0.0f},
      {"exponential_positive", SaturationCurve::Exponential, 0.0f, 0.5f, 1.0f - std::exp(-1.0f)},
      {"exponential_negative", SaturationCurve::Exponential, 0.0f, -0.5f, std::exp(-0.7f) - 1.0f},
      {"asymmetric_positive", SaturationCurve::Asymmetric, 0.0f, 1.0f, 0.8f - 0.512f / 12.0f + 0.32768f / 120.0f},
      {"asymmetric_upper_tail", SaturationCurve::Asymmetric, 0.0f, 5.0f, 2.0f - std::exp(-3.0f)},
      {"asymmetric_lower_tail", SaturationCurve::Asymmetric, 0.0f, -5.0f, std::exp(-5.0f) - 2.0f},
      {"tape_first_step", SaturationCurve::Tape, 0.0f, 1.0f, 0.8f * (0.9f * std::tanh(0.5f) + 0.1f)},
      {"filtered_tanh_flat_presence", SaturationCurve::FilteredTanh, 0.0f, 0.5f,
       0.85f * std::tanh(3.2f * std::tanh(0.5f))},
  };
  for (const Case& c : cases) {
    // A new shaper for each case, since memory left by the one before would change the result of
    // Tanh, Asymmetric and Tape.
    Shaper shaper(Oversampling::Off);
    EXPECT_NEAR(shaper.one(c.x, c.curve, c.bias), c.want, 2e-6f) << c.name;
  }
  Shaper tanh_shaper(Oversampling::Off);
  EXPECT_NEAR(tanh_shaper.one(0.0f, SaturationCurve::Tanh, 0.3f), -0.1435f, 1e-4f);
  // From the second sample on, previous and present are both 0.3, so the mean is 0.3 and tanh(0.3)
  // - tanh(0.3) is exactly 0.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(tanh_shaper.one(0.0f, SaturationCurve::Tanh, 0.3f), 0.0f) << i;
}

TEST(OversampledSaturator, CurvesCarryTheirMemory) {
  Shaper shaper(Oversampling::Off);
  // Tanh: a step of at most 0.0001 takes tanh of the mean instead of dividing.
  shaper.memory.tanh_previous = 0.5f;
  EXPECT_EQ(shaper.one(0.50005f, SaturationCurve::Tanh), std::tanh((0.50005f + 0.5f) / 2.0f));
  // The memory takes the input, not the shaped output.
  EXPECT_EQ(shaper.memory.tanh_previous, 0.50005f);

  // Asymmetric: a tenth of the previous curve value is added; a bias on
  // silence gives a constant.
  Shaper asym(Oversampling::Off);
  const float first = asym.one(0.0f, SaturationCurve::Asymmetric, 0.3f);
  const float second = asym.one(0.0f, SaturationCurve::Asymmetric, 0.3f);
  EXPECT_NEAR(second, first * 1.1f, 1e-6f);
  // The third value equals the second because the curve value is remembered, not the output;
  // feeding the output back would give 1.11 times the first.
  EXPECT_EQ(asym.one(0.0f, SaturationCurve::Asymmetric, 0.3f), second);

  // Tape: rises 1.5 times and falls 0.5 times as fast as a symmetric slew.
  Shaper tape(Oversampling::Off);
  tape.one(1.0f, SaturationCurve::Tape);
  // The symmetric step is 1/3, so a rise from 0 towards 1 reaches 0.5 in one sample, and the fall
  // below goes from 1 to about 0.833.
  EXPECT_FLOAT_EQ(tape.memory.tape_slewed, 1.5f / 3.0f);
  tape.memory.tape_slewed = 1.0f;
  tape.one(0.0f, SaturationCurve::Tape);
  EXPECT_FLOAT_EQ(tape.memory.tape_slewed, 1.0f - 0.5f / 3.0f);
  tape.memory.tape_slewed = 0.5f;
  tape.one(0.5005f, SaturationCurve::Tape);
  // A gap of only 0.0005 is closed in one sample, so the slewed value lands on the input exactly.
  EXPECT_EQ(tape.memory.tape_slewed, 0.5005f);
}

TEST(OversampledSaturator, InputRateShapesInPlaceWithoutDelay) {
  Shaper block(Oversampling::Off);
  Shaper single(Oversampling::Off);
  std::vector<float> x = sine(300, 700.0, 0.9);
  const std::vector<float> in = x;
  // Tape depends on the sample before, so equality with single-sample calls also shows that memory
  // passes correctly within a block. The input was copied first because this call overwrites x.
  block.run(x, SaturationCurve::Tape);
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(x[i], single.one(in[i], SaturationCurve::Tape)) << i;
}

TEST(OversampledSaturator, OversampledPathsPassTheBandWithUnityGain) {
  // The soft curve is the identity to 1e-7 at this level, so what comes out is
  // the filters' own response: unity in the pass band after a fixed delay of
  // 11.5 + 19 input samples at two times, and 11.5 + 22.5 / 2 + 19 at four.
  struct Case {
    Oversampling factor;
    double delay;
  };
  for (const Case c : {Case{Oversampling::Times2, 30.5}, Case{Oversampling::Times4, 41.75}}) {
    Shaper shaper(c.factor, 2048);
    std::vector<float> x = sine(2048, 1000.0, 0.01);
    shaper.run(x, SaturationCurve::Soft);
    double worst = 0.0;
    // Skips the start-up, while the filter histories still hold the zeros they began with.
    for (std::size_t i = 200; i < x.size(); ++i) {
      // The delays are not whole samples, so the reference is computed from the sine itself at i -
      // delay instead of being read from a shifted array.
      const double want = 0.01 * std::sin(2.0 * std::numbers::pi * 1000.0 * (static_cast<double>(i) - c.delay) / 48000.0);
      worst = std::max(worst, std::fabs(x[i] - want));
    }
    // 0.1 % of the amplitude, which leaves room for the unnormalised taps; the cubic term, 0.01^3
    // / 24, is only about 4e-8.
    EXPECT_LT(worst, 0.01 * 1e-3) << static_cast<int>(c.factor);
  }
}

TEST(OversampledSaturator, BlocksSplitAnywhereGiveTheSameSamples) {
  for (Oversampling factor : {Oversampling::Times2, Oversampling::Times4}) {
    Shaper whole(factor, 1024);
    Shaper pieces(factor, 1024);
    std::vector<float> a = sine(1000, 3100.0, 1.5);
    std::vector<float> b = a;
    whole.run(a, SaturationCurve::Tanh, 0.1f);
    std::span<float> rest(b);
    // The lengths add up to 1000, so b is fully covered. Starting with 1 and 7 makes the filter
    // histories span several calls, and the equality below is exact.
    for (std::size_t len : {1u, 7u, 64u, 300u, 628u}) {
      pieces.run(rest.first(len), SaturationCurve::Tanh, 0.1f);
      rest = rest.subspan(len);
    }
    EXPECT_EQ(a, b) << static_cast<int>(factor);
  }
}

TEST(OversampledSaturator, BytesOutsideTheEnumerationsAreClamped) {
  EXPECT_EQ(sanitise_curve(static_cast<SaturationCurve>(7)), SaturationCurve::Cubic);
  EXPECT_EQ(sanitise_curve(static_cast<SaturationCurve>(255)), SaturationCurve::Cubic);
  EXPECT_EQ(sanitise_curve(SaturationCurve::Tape), SaturationCurve::Tape);
  EXPECT_EQ(sanitise_oversampling(static_cast<Oversampling>(9)), Oversampling::Times4);
  EXPECT_EQ(oversampling_factor(static_cast<Oversampling>(200)), 4u);
  EXPECT_EQ(oversampling_factor(Oversampling::Off), 1u);

  Shaper shaper(static_cast<Oversampling>(3));
  EXPECT_EQ(shaper.saturator.factor, Oversampling::Times4);
  // Switched to the input rate by hand so that the clamped curve, Cubic, shows its plain value for
  // 0.5.
  shaper.saturator.factor = Oversampling::Off;
  EXPECT_EQ(shaper.one(0.5f, static_cast<SaturationCurve>(42)), 0.6875f);
}

TEST(OversampledSaturator, PreparedBlocksNeverAllocateAndLongerOnesGrowOnce) {
  for (Oversampling factor : {Oversampling::Off, Oversampling::Times2, Oversampling::Times4}) {
    Shaper shaper(factor, 512);
    std::vector<float> x = sine(512, 220.0, 0.8);
    {
      test::AllocationCounter counter;
      for (int round = 0; round < 20; ++round) {
        shaper.run(x, SaturationCurve::FilteredTanh);
        shaper.run(std::span<float>(x).first(100), SaturationCurve::Tanh);
      }
      EXPECT_EQ(counter.allocations(), 0u) << static_cast<int>(factor);
    }
    std::vector<float> longer = sine(4096, 220.0, 0.8);
    // 4096 exceeds the prepared 512, so this call may grow the buffers; counting starts only after
    // it.
    shaper.run(longer, SaturationCurve::Tanh);
    test::AllocationCounter counter;
    shaper.run(longer, SaturationCurve::Tanh);
    EXPECT_EQ(counter.allocations(), 0u) << static_cast<int>(factor);
  }
}

TEST(OversampledSaturator, ResetClearsTheRingsOnly) {
  Shaper used(Oversampling::Times4);
  std::vector<float> x = sine(256, 440.0, 1.0);
  used.run(x, SaturationCurve::Soft);
  reset_oversampled_saturator(used.saturator);
  Shaper fresh(Oversampling::Times4);
  EXPECT_EQ(used.saturator.decimator_history, fresh.saturator.decimator_history);
  EXPECT_EQ(used.saturator.stage_1.up, fresh.saturator.stage_1.up);
  EXPECT_EQ(used.saturator.stage_2.down, fresh.saturator.stage_2.down);
  std::vector<float> a = sine(256, 440.0, 1.0);
  std::vector<float> b = a;
  // Soft is used because the reset reaches the saturator alone: curve memory sits in the Shaper
  // and keeps its old contents, which a curve such as Tape would let through into a.
  used.run(a, SaturationCurve::Soft);
  fresh.run(b, SaturationCurve::Soft);
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace mln::fx
