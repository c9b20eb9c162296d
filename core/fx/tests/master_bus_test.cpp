/*
 * Feeds a stereo master bus one frame at a time and checks its optional compressor and the limiter
 * behind it, which scales both channels by one shared gain. Settings enter through update, which
 * sanitises them and derives the coefficients; gains and hold counters live in the bus and carry
 * over between frames. Some cases write bus fields directly to reach a state at once.
 */
#include "core/fx/master_bus.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/counting_allocator.hpp"

namespace mln::fx {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

MasterBusSettings limiter_only(float ceiling, float release_ms) {
  MasterBusSettings s;
  s.ceiling = ceiling;
  s.limiter_release = release_ms;
  return s;
}

MasterBusSettings compressing(float threshold) {
  MasterBusSettings s;
  s.flags = MasterBusSettings::compressor_enabled;
  s.threshold = threshold;
  // A knee of 0 asks for a hard corner at the threshold, with no gradual onset around it.
  s.knee = 0.0f;
  return s;
}

TEST(MasterBus, NewBusIsALimiterAtNinetyFiveHundredthsWithSixtyMsRelease) {
  const MasterBus bus = new_master_bus(48000.0f);
  EXPECT_FALSE(bus.compressor_active);
  EXPECT_EQ(bus.limiter.ceiling, 0.95f);
  EXPECT_EQ(bus.limiter.gain, 1.0f);
  EXPECT_EQ(bus.limiter.hold_length, 0u);
  EXPECT_EQ(bus.limiter.adaptive_release, 0.0f);
  EXPECT_FLOAT_EQ(bus.limiter.release_coefficient, 1.0f - std::exp(-1.0f / (60.0f * 48.0f)));
  // The slow release is six times the normal one: 360 ms is 17280 samples at 48 kHz against 2880.
  EXPECT_FLOAT_EQ(bus.limiter.slow_release_coefficient, 1.0f - std::exp(-1.0f / (360.0f * 48.0f)));
}

TEST(MasterBus, PeakAboveTheCeilingIsScaledAtOnceThenReleased) {
  MasterBus bus = new_master_bus(48000.0f);
  const StereoFrame out = process_master_bus(bus, 1.5f, -0.6f);
  EXPECT_FLOAT_EQ(bus.limiter.gain, 0.95f / 1.5f);
  EXPECT_FLOAT_EQ(out.left, 0.95f);
  EXPECT_FLOAT_EQ(out.right, -0.6f * 0.95f / 1.5f);

  const float c = bus.limiter.release_coefficient;
  // Repeats the release by hand: below the ceiling the target is 1, and each frame closes the
  // fraction c of the gap, here from 0.63333 to about 0.63346.
  float expected = bus.limiter.gain;
  process_master_bus(bus, 0.1f, 0.1f);
  expected += (1.0f - expected) * c;
  EXPECT_FLOAT_EQ(bus.limiter.gain, expected);
  for (int i = 0; i < 48000; ++i) {
    const float before = bus.limiter.gain;
    process_master_bus(bus, 0.1f, 0.1f);
    // Not strictly greater, because near unity the step can become too small to change a float.
    ASSERT_GE(bus.limiter.gain, before);
  }
  EXPECT_GT(bus.limiter.gain, 0.9999f);
}

TEST(MasterBus, GainSnapsToUnityOnceAboveTheSnapLevel) {
  // At 60 ms and 48 kHz the f32 release step stalls just below the snap
  // level; a fast release at a low rate crosses it.
  MasterBus bus = new_master_bus(8000.0f);
  update_master_bus(bus, limiter_only(0.95f, 1.0f));
  process_master_bus(bus, 1.9f, 0.0f);
  ASSERT_FLOAT_EQ(bus.limiter.gain, 0.5f);
  int frames = 0;
  // A 1 ms release at 8 kHz spans 8 samples, so the gap of 0.5 shrinks below 1e-6 after about 105
  // frames; the limit of 1000 ends the loop if the gain stalls.
  while (bus.limiter.gain < 1.0f && frames < 1000) {
    ASSERT_LE(bus.limiter.gain, 0.999999f);
    process_master_bus(bus, 0.1f, 0.1f);
    ++frames;
  }
  EXPECT_EQ(bus.limiter.gain, 1.0f);
  // A value between the snap level and 1, which the loop above does not let a frame leave behind,
  // so it is planted by hand.
  bus.limiter.gain = 0.9999995f;
  process_master_bus(bus, 0.95f, 0.0f);  // at the ceiling t is exactly 1
  EXPECT_EQ(bus.limiter.gain, 1.0f);
}

TEST(MasterBus, OutputStaysWithinTheCeilingAndNonFiniteCountsAsSilence) {
  MasterBus bus = new_master_bus(48000.0f);
  update_master_bus(bus, compressing(-30.0f));
  bus.compressor.parameters.makeup_db = 48.0f;  // push the compressor output past the ceiling
  // The linear factor is kept beside the dB value, so both are set to agree: 48 dB is about 251,
  // which lifts 0.2 to about 50 before any reduction.
  bus.compressor.makeup_linear = std::pow(10.0f, 48.0f / 20.0f);
  // NaN comes after loud frames and before 1e30, so it must not linger in the state. 1e30 x 251
  // still fits in a float.
  for (float x : {0.2f, 3.0f, -7.0f, kNaN, 1e30f}) {
    const StereoFrame out = process_master_bus(bus, x, -x);
    EXPECT_LE(std::fabs(out.left), 0.95f) << x;
    EXPECT_LE(std::fabs(out.right), 0.95f) << x;
    if (!std::isfinite(x)) {
      EXPECT_EQ(out.left, 0.0f);
    }
  }
}

TEST(MasterBus, LimiterSettingsAreSanitised) {
  struct Case {
    float ceiling;
    float release_ms;
    float want_ceiling;
    float want_release_ms;
  };
  const Case cases[] = {{2.0f, 60.0f, 1.0f, 60.0f}, {kNaN, 60.0f, 0.95f, 60.0f},
                        {0.001f, 0.0f, 0.01f, 1.0f}, {0.5f, kNaN, 0.5f, 60.0f},
                        {0.5f, 9000.0f, 0.5f, 5000.0f}};
  for (const Case& c : cases) {
    MasterBus bus = new_master_bus(48000.0f);
    update_master_bus(bus, limiter_only(c.ceiling, c.release_ms));
    EXPECT_EQ(bus.limiter.ceiling, c.want_ceiling) << c.ceiling;
    EXPECT_FLOAT_EQ(bus.limiter.release_coefficient,
                    1.0f - std::exp(-1.0f / (c.want_release_ms * 48.0f)))
        << c.release_ms;
  }
}

TEST(MasterBus, RetuningKeepsTheCompressorGainWhileSwitchingOffAndOnRestartsIt) {
  MasterBus bus = new_master_bus(48000.0f);
  update_master_bus(bus, compressing(-20.0f));
  ASSERT_TRUE(bus.compressor_active);
  // 100 ms at 0.5, about -6 dB, is some 14 dB over the threshold, enough to build up the reduction
  // that the next checks rely on.
  for (int i = 0; i < 4800; ++i) process_master_bus(bus, 0.5f, 0.5f);
  const float reduced = bus.compressor.gain_db;
  ASSERT_LT(reduced, -3.0f);

  MasterBusSettings retuned = compressing(-24.0f);
  retuned.ratio = 6.0f;
  update_master_bus(bus, retuned);
  EXPECT_EQ(bus.compressor.gain_db, reduced);
  EXPECT_EQ(bus.compressor.parameters.threshold_db, -24.0f);
  EXPECT_EQ(bus.compressor.parameters.ratio, 6.0f);

  update_master_bus(bus, limiter_only(0.95f, 60.0f));
  EXPECT_FALSE(bus.compressor_active);
  const StereoFrame passed = process_master_bus(bus, 0.5f, 0.5f);
  EXPECT_EQ(passed.left, 0.5f);  // the stale core is not used
  // Going from off to on starts a new compressor state; only a change made while it is active
  // keeps gain_db.
  update_master_bus(bus, compressing(-20.0f));
  EXPECT_TRUE(bus.compressor_active);
  EXPECT_EQ(bus.compressor.gain_db, 0.0f);
  EXPECT_EQ(bus.compressor.hold_counter, 0u);
}

TEST(MasterBus, ResetReturnsToUnityAndProcessingNeverAllocates) {
  MasterBus bus = new_master_bus(48000.0f);
  update_master_bus(bus, compressing(-20.0f));
  {
    test::AllocationCounter counter;
    for (int i = 0; i < 4800; ++i) process_master_bus(bus, 4.0f * std::sin(0.01f * i), 0.9f);
    EXPECT_EQ(counter.allocations(), 0u);
  }
  // The reset checks mean something only if the limiter is still reducing at this point.
  ASSERT_LT(bus.limiter.gain, 1.0f);
  reset_master_bus(bus);
  EXPECT_EQ(bus.limiter.gain, 1.0f);
  EXPECT_EQ(bus.limiter.hold_counter, 0u);
  EXPECT_EQ(bus.compressor.gain_db, 0.0f);
}

}  // namespace
}  // namespace mln::fx
