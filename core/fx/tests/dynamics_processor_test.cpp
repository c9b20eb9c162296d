/*
 * Checks the dynamics processor through both its mono and stereo entry points, from construction
 * to reset. Expected gains are worked out from threshold and ratio in the tests themselves, and
 * several cases set a field such as gain_db or a coefficient directly to reach a state in one
 * step. The mono tests also cover the running sum over a window of a tenth of a second, which has
 * to stay exact over long runs.
 */
#include "core/fx/dynamics_processor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "tests/support/counting_allocator.hpp"

namespace mln::fx {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The bass stem's compressor.
DynamicsProcessor stem_compressor(float rate = 48000.0f) {
  DynamicsProcessor p = new_dynamics_processor(
      {.sample_rate = rate, .threshold_db = -18.0f, .ratio = 3.0f, .attack_ms = 40.0f, .release_ms = 160.0f});
  // This is 7 dB as a linear factor, 10^(7/20). It is set by hand because construction leaves the
  // make-up at 1.
  p.makeup = 2.2387211f;
  return p;
}

// Fast attack (coefficient 1 - 1/e), so a steady level settles within a few
// hundred samples.
DynamicsProcessor fast_compressor(float threshold_db, float ratio) {
  return new_dynamics_processor(
      {.sample_rate = 48000.0f, .threshold_db = threshold_db, .ratio = ratio, .attack_ms = 0.0f, .release_ms = 0.0f});
}

TEST(DynamicsProcessor, ConstructionSanitisesEachInput) {
  struct Case {
    const char* name;
    DynamicsSpec spec;
    std::size_t window;
    float threshold_db;
    float ratio;
  };
  // The window is a tenth of the rate, so 44100 Hz gives 4410 slots. A rate of 0.5 Hz still gets
  // one slot, and a rate that is not finite counts as 48000 Hz.
  const Case cases[] = {
      {"stem_44100", {44100.0f, -18.0f, 3.0f, 40.0f, 160.0f}, 4410, -18.0f, 3.0f},
      {"ratio_below_1", {48000.0f, -18.0f, 0.5f, 40.0f, 160.0f}, 4800, -18.0f, 1.0f},
      {"nan_threshold", {48000.0f, kNaN, 3.0f, 40.0f, 160.0f}, 4800, -20.0f, 3.0f},
      {"nan_ratio", {48000.0f, -18.0f, kNaN, 40.0f, 160.0f}, 4800, -18.0f, 4.0f},
      {"rate_half", {0.5f, -18.0f, 3.0f, 40.0f, 160.0f}, 1, -18.0f, 3.0f},
      {"rate_nan", {kNaN, -18.0f, 3.0f, 40.0f, 160.0f}, 4800, -18.0f, 3.0f},
      {"rate_infinite", {kInf, -18.0f, 3.0f, 40.0f, 160.0f}, 4800, -18.0f, 3.0f},
  };
  for (const Case& c : cases) {
    const DynamicsProcessor p = new_dynamics_processor(c.spec);
    EXPECT_EQ(p.window.size(), c.window) << c.name;
    EXPECT_EQ(p.threshold_db, c.threshold_db) << c.name;
    EXPECT_EQ(p.ratio, c.ratio) << c.name;
    EXPECT_EQ(p.makeup, 1.0f) << c.name;
    EXPECT_EQ(p.gain_db, 0.0f) << c.name;
  }
  const DynamicsProcessor stem = new_dynamics_processor({44100.0f, -18.0f, 3.0f, 40.0f, 160.0f});
  // One over the time constant in samples, nearly: 40 ms at 44100 Hz is 1764 samples, or 0.000567,
  // and 160 ms is 7056 samples, or 0.000142.
  EXPECT_NEAR(stem.attack_coefficient, 0.000567f, 1e-6f);
  EXPECT_NEAR(stem.release_coefficient, 0.000142f, 1e-6f);
  // A time that is not a number gives a coefficient of 0, so no NaN reaches the gain.
  EXPECT_EQ(new_dynamics_processor({.attack_ms = kNaN, .release_ms = 10.0f}).attack_coefficient, 0.0f);
  EXPECT_EQ(new_dynamics_processor({.attack_ms = 10.0f, .release_ms = kNaN}).release_coefficient, 0.0f);
}

TEST(DynamicsProcessor, GainComputerTargetsOfSteadyLevels) {
  struct Case {
    const char* name;
    float threshold_db;
    float ratio;
    float level;
    float target_db;
  };
  // The target is minus the excess times (1 - 1/ratio): 6 dB over at ratio 3 gives -4 dB, and 12
  // dB over at ratio 4 gives -9 dB. The last case passes 0.5, which construction raises to 1, so
  // nothing is reduced.
  const Case cases[] = {
      {"at_threshold_none", 0.0f, 3.0f, 1.0f, 0.0f},
      {"below_threshold_none", -20.0f, 3.0f, 0.05f, 0.0f},
      {"six_over_ratio_3", -20.0f, 3.0f, std::pow(10.0f, -14.0f / 20.0f), -4.0f},
      {"twelve_over_ratio_4", -20.0f, 4.0f, std::pow(10.0f, -8.0f / 20.0f), -9.0f},
      {"ratio_1_none", -40.0f, 0.5f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    DynamicsProcessor p = fast_compressor(c.threshold_db, c.ratio);
    StereoFrame out{};
    // The right channel is half as loud and inverted. Both channels must get the gain that the
    // louder one calls for, which keeps the stereo image in place.
    for (int i = 0; i < 200; ++i) out = process_dynamics_stereo(p, c.level, -0.5f * c.level);
    EXPECT_NEAR(p.gain_db, c.target_db, 1e-4f) << c.name;
    const float gain = std::pow(10.0f, c.target_db / 20.0f);
    EXPECT_NEAR(out.left, c.level * gain, 1e-5f) << c.name;
    EXPECT_NEAR(out.right, -0.5f * c.level * gain, 1e-5f) << c.name;
  }
}

TEST(DynamicsProcessor, ReleaseIsFasterBelowMinusFortyButNeverOvershoots) {
  struct Case {
    const char* name;
    float release_coefficient;
    float ratio;
    float step_factor;  // of the plain release coefficient
  };
  // Full scale over a -60 dB threshold targets -60 (1 - 1/ratio).
  const Case cases[] = {
      {"deep_target_1.5x", 0.1f, 100.0f, 1.5f},
      {"shallow_target_1x", 0.1f, 2.0f, 1.0f},
      {"deep_capped_at_target", 0.9f, 100.0f, 1.0f / 0.9f},
  };
  for (const Case& c : cases) {
    DynamicsProcessor p = fast_compressor(-60.0f, c.ratio);
    p.release_coefficient = c.release_coefficient;
    p.gain_db = -80.0f;
    const float target = -60.0f * (1.0f - 1.0f / c.ratio);
    process_dynamics_stereo(p, 1.0f, 1.0f);
    const float want = -80.0f + (target + 80.0f) * c.release_coefficient * c.step_factor;
    EXPECT_NEAR(p.gain_db, want, 1e-4f) << c.name;
    EXPECT_GE(target, p.gain_db) << c.name;
  }
}

TEST(DynamicsProcessor, MonoCatchesATransientAtSevenTenthsOfItsPeak) {
  DynamicsProcessor p = fast_compressor(-20.0f, 4.0f);
  // Two full windows of silence, so the transient arrives with an empty sum and the gain at 0 dB.
  for (int i = 0; i < 9600; ++i) process_dynamics_mono(p, 0.0f);
  const float out = process_dynamics_mono(p, 1.0f);
  // The RMS of one sample in 4800 is 0.014; the peak term 0.7 decides.
  const float target = -(20.0f * std::log10(0.7f) + 20.0f) * 0.75f;
  // One attack step from 0 dB: the target is about -12.68 dB and the coefficient 0.632, which
  // gives about -8.01 dB and an output near 0.397.
  const float gain_db = target * p.attack_coefficient;
  EXPECT_NEAR(p.gain_db, gain_db, 1e-5f);
  EXPECT_NEAR(out, std::pow(10.0f, gain_db / 20.0f), 1e-6f);
}

TEST(DynamicsProcessor, MonoWindowRunsTheRmsOfTheLastTenthOfASecond) {
  DynamicsProcessor p = new_dynamics_processor({.sample_rate = 1000.0f, .attack_ms = 1.0f, .release_ms = 1.0f});
  ASSERT_EQ(p.window.size(), 100u);
  // At 1000 Hz the window has 100 slots, so 1234 samples wrap it twelve times and leave the
  // position at 34.
  for (int i = 0; i < 1234; ++i) process_dynamics_mono(p, 0.5f * std::sin(0.37f * static_cast<float>(i)));
  const double exact = std::accumulate(p.window.begin(), p.window.end(), 0.0);
  EXPECT_NEAR(p.window_sum, exact, 1e-12);
  EXPECT_EQ(p.window_position, 34u);
  // Silence up to the next fresh sum: the window reads exactly 0 again.
  for (int i = 0; i < 166; ++i) process_dynamics_mono(p, 0.0f);
  EXPECT_EQ(p.window_position, 0u);
  EXPECT_EQ(p.window_sum, 0.0);
}

TEST(DynamicsProcessor, SilenceReleasesTowardsUnityGain) {
  DynamicsProcessor p = stem_compressor();
  // A steady 0.9 is about 17.1 dB over the threshold, which at ratio 3 settles near -11.4 dB. Five
  // seconds of silence is then some thirty release times, even after the window has emptied.
  for (int i = 0; i < 48000; ++i) process_dynamics_mono(p, 0.9f);
  ASSERT_LT(p.gain_db, -5.0f);
  for (int i = 0; i < 5 * 48000; ++i) process_dynamics_mono(p, 0.0f);
  EXPECT_GT(p.gain_db, -1e-3f);
}

TEST(DynamicsProcessor, NonFiniteSamplesAndGainCountAsZero) {
  DynamicsProcessor p = stem_compressor();
  EXPECT_EQ(process_dynamics_mono(p, kNaN), 0.0f);
  EXPECT_EQ(process_dynamics_mono(p, kInf), 0.0f);
  EXPECT_EQ(process_dynamics_stereo(p, kNaN, -kInf), (StereoFrame{0.0f, 0.0f}));
  // A NaN or infinity added to the running sum could not be subtracted out again, so this has to
  // be checked as well as the outputs.
  EXPECT_EQ(p.window_sum, 0.0);
  p.gain_db = kNaN;
  // 0.01 is -40 dB, well under the threshold, so a gain recovered to 0 dB leaves just the make-up
  // factor.
  const float out = process_dynamics_mono(p, 0.01f);
  EXPECT_TRUE(std::isfinite(p.gain_db));
  EXPECT_NEAR(out, 0.01f * 2.2387211f, 1e-6f);
}

TEST(DynamicsProcessor, ResetMatchesANewProcessorAndProcessingNeverAllocates) {
  DynamicsProcessor fresh = stem_compressor();
  DynamicsProcessor used = stem_compressor();
  std::vector<float> signal(20000);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = 0.8f * std::sin(0.01f * static_cast<float>(i));
  {
    // The counter covers the processing loops alone; the signal and both processors are allocated
    // before it exists.
    test::AllocationCounter counter;
    for (float x : signal) process_dynamics_mono(used, x);
    for (float x : signal) process_dynamics_stereo(used, x, -x);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.frees(), 0u);
  }
  reset_dynamics_processor(used);
  EXPECT_EQ(used.makeup, 2.2387211f);
  // Exact equality, so any state left over from the earlier mono and stereo runs would show. The
  // 20000 samples pass through the 4800-slot window more than four times.
  for (float x : signal) ASSERT_EQ(process_dynamics_mono(used, x), process_dynamics_mono(fresh, x));
}

}  // namespace
}  // namespace mln::fx
