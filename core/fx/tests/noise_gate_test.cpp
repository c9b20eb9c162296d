#include "core/fx/noise_gate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/support/counting_allocator.hpp"

namespace mln::fx {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kRate = 48000.0f;

// The bass stem's gate: threshold -40, hysteresis 6, attack 1, hold 55,
// release 90, full range, detector 18.
GateSettings stem_settings() { return {-40.0f, 6.0f, 1.0f, 55.0f, 90.0f, 120.0f, 18.0f}; }

NoiseGate configured_gate(GateSettings settings, float rate = kRate) {
  NoiseGate gate = new_noise_gate(rate);
  configure_noise_gate(gate, settings);
  return gate;
}

TEST(NoiseGate, NewGateIsClosedAtUnityGainWithDefaults) {
  const NoiseGate gate = new_noise_gate(kRate);
  EXPECT_FALSE(gate.open);
  EXPECT_EQ(gate.gain, 1.0f);
  EXPECT_EQ(gate.envelope, 0.0f);
  EXPECT_EQ(gate.hold_counter, 0u);
  EXPECT_EQ(gate.settings, GateSettings{});
  EXPECT_EQ(gate.hold_samples, 960u);  // 20 ms
  EXPECT_NEAR(gate.floor_gain, 1e-4f, 1e-9f);  // 80 dB
  EXPECT_EQ(gate.release_step, 0.0f);
  EXPECT_NEAR(gate.open_level, std::pow(10.0f, -50.0f / 20.0f), 1e-9f);
  EXPECT_NEAR(gate.close_level, std::pow(10.0f, -54.0f / 20.0f), 1e-9f);

  EXPECT_EQ(new_noise_gate(10.0f).sample_rate, 1000.0f);
  EXPECT_EQ(new_noise_gate(kNaN).sample_rate, 1000.0f);
}

TEST(NoiseGate, ConfigureSanitisesTheCallersRecordInPlace) {
  struct Case {
    const char* name;
    GateSettings given;
    GateSettings want;
  };
  const GateSettings d;
  const Case cases[] = {
      {"threshold_10_reads_0", {10.0f, 4, 1, 20, 80, 80, 15}, {0.0f, 4, 1, 20, 80, 80, 15}},
      {"detector_0_raised", {-50, 4, 1, 20, 80, 80, 0.0f}, {-50, 4, 1, 20, 80, 80, 0.1f}},
      {"all_nan_defaults", {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}, d},
      {"above_every_range", {1, 30, 200, 3000, 6000, 130, 600}, {0, 24, 100, 2000, 5000, 120, 500}},
      {"below_every_range", {-200, -1, -1, -1, -1, -1, -1}, {-120, 0, 0, 0, 0, 0, 0.1f}},
  };
  for (const Case& c : cases) {
    GateSettings s = c.given;
    NoiseGate gate = new_noise_gate(kRate);
    configure_noise_gate(gate, s);
    EXPECT_EQ(s, c.want) << c.name;
    EXPECT_EQ(gate.settings, c.want) << c.name;
  }
}

TEST(NoiseGate, DerivedFieldsFollowTheSettings) {
  struct Case {
    const char* name;
    GateSettings settings;
    float floor_gain;
    float release_step;
    float attack_coefficient;
    float release_coefficient;
  };
  const Case cases[] = {
      // Full range: silence, reached by a linear fade of release_ms (4320 samples).
      {"range_120", stem_settings(), 0.0f, 1.0f / 4320.0f, 1.0f - std::exp(-1.0f / 48.0f),
       1.0f - std::exp(-1.0f / 4320.0f)},
      // One dB less: a tiny floor and the ordinary glide.
      {"range_119", {-40, 6, 1, 55, 90, 119, 18}, 1.1220185e-6f, 0.0f, 1.0f - std::exp(-1.0f / 48.0f),
       1.0f - std::exp(-1.0f / 4320.0f)},
      {"instant_attack_and_release", {-40, 6, 0, 55, 0, 80, 18}, 1e-4f, 0.0f, 1.0f, 1.0f},
      // A 0 ms fade at full range still takes one sample.
      {"instant_full_range", {-40, 6, 0, 55, 0, 120, 18}, 0.0f, 1.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    const NoiseGate gate = configured_gate(c.settings);
    EXPECT_NEAR(gate.floor_gain, c.floor_gain, c.floor_gain * 1e-5f) << c.name;
    EXPECT_FLOAT_EQ(gate.release_step, c.release_step) << c.name;
    EXPECT_FLOAT_EQ(gate.attack_coefficient, c.attack_coefficient) << c.name;
    EXPECT_FLOAT_EQ(gate.release_coefficient, c.release_coefficient) << c.name;
  }
  const NoiseGate instant = configured_gate({-40, 6, 0, 55, 0, 80, 18});
  EXPECT_EQ(instant.attack_coefficient, 1.0f);
  EXPECT_EQ(instant.release_coefficient, 1.0f);
  const NoiseGate stem = configured_gate(stem_settings());
  EXPECT_EQ(stem.hold_samples, 2640u);
  EXPECT_FLOAT_EQ(stem.detector_coefficient, std::exp(-1.0f / 864.0f));
  GateSettings fastest{-40, 6, 1, 55, 90, 120, 0.0f};
  EXPECT_FLOAT_EQ(configured_gate(fastest).detector_coefficient, std::exp(-1.0f / 4.8f));
}

TEST(NoiseGate, ReconfiguringARunningGateKeepsItsState) {
  NoiseGate gate = configured_gate(stem_settings());
  for (int i = 0; i < 100; ++i) noise_gate_step(gate, 0.5f);
  const NoiseGate before = gate;
  GateSettings other{-60, 3, 5, 10, 200, 60, 30};
  configure_noise_gate(gate, other);
  EXPECT_EQ(gate.gain, before.gain);
  EXPECT_EQ(gate.envelope, before.envelope);
  EXPECT_EQ(gate.open, before.open);
  EXPECT_EQ(gate.hold_counter, before.hold_counter);
}

// Levels for the stem gate: open at 0.01 (-40 dB), close below 0.0050 (-46 dB).
TEST(NoiseGate, BurstOpensHoldsAndFadesToSilence) {
  NoiseGate gate = configured_gate(stem_settings());
  const float open_level = gate.open_level;

  // Quiet hum well below the close level: the gate closes and fades to 0.
  for (int i = 0; i < 9600; ++i) noise_gate_step(gate, 0.001f);
  EXPECT_FALSE(gate.open);
  EXPECT_EQ(gate.gain, 0.0f);

  // A slow rise: the envelope is the input, so the gate opens exactly at the open level.
  float x = 0.001f;
  while (x < open_level) {
    noise_gate_step(gate, x);
    ASSERT_FALSE(gate.open) << x;
    x = std::nextafter(x, 1.0f) * 1.0001f;
  }
  noise_gate_step(gate, open_level);
  EXPECT_TRUE(gate.open);

  // Between the levels it stays open, and at full range it reaches unity gain.
  for (int i = 0; i < 4800; ++i) {
    noise_gate_step(gate, 0.007f);
    ASSERT_TRUE(gate.open) << i;
  }
  EXPECT_GT(gate.gain, 0.9999f);

  // Silence: the envelope decays below the close level, then the hold runs
  // for 55 ms at unity target, then a linear fade of 90 ms reaches 0.
  std::int64_t closed_at = -1;
  std::int64_t first_fall = -1;
  std::int64_t silent_at = -1;
  float previous = gate.gain;
  for (std::int64_t i = 0; i < 48000; ++i) {
    const float g = noise_gate_step(gate, 0.0f);
    if (closed_at < 0 && !gate.open) closed_at = i;
    if (first_fall < 0 && g < previous) {
      first_fall = i;
      EXPECT_NEAR(previous - g, gate.release_step, 1e-6f);
    }
    if (silent_at < 0 && g == 0.0f) silent_at = i;
    previous = g;
  }
  ASSERT_GE(closed_at, 0);
  // 18 ms x ln(0.007 / close level) of envelope decay, about 6 ms.
  EXPECT_NEAR(static_cast<double>(closed_at), 864.0 * std::log(0.007 / gate.close_level), 1.0);
  EXPECT_EQ(first_fall - closed_at, 2640);
  EXPECT_NEAR(static_cast<double>(silent_at - first_fall), 4320.0, 2.0);
}

TEST(NoiseGate, DuringHoldOnlyTheOpenLevelReopens) {
  NoiseGate gate = configured_gate(stem_settings());
  for (int i = 0; i < 480; ++i) noise_gate_step(gate, 0.1f);
  while (gate.open) noise_gate_step(gate, 0.0f);
  ASSERT_GT(gate.hold_counter, 0u);
  // Above the close level but below the open level: still counting down.
  gate.envelope = 0.0f;
  const std::uint64_t before = gate.hold_counter;
  noise_gate_step(gate, 0.008f);
  EXPECT_FALSE(gate.open);
  EXPECT_EQ(gate.hold_counter, before - 1);
  noise_gate_step(gate, 0.02f);
  EXPECT_TRUE(gate.open);
  EXPECT_EQ(gate.hold_counter, gate.hold_samples);
}

TEST(NoiseGate, PartialRangeGlidesToItsFloor) {
  GateSettings s = stem_settings();
  s.range_db = 40.0f;
  NoiseGate gate = configured_gate(s);
  for (int i = 0; i < 96000; ++i) noise_gate_step(gate, 0.0f);
  // A single-precision glide stalls once a step is below half an ulp: within
  // about ulp / coefficient (2e-6) of the floor.
  EXPECT_NEAR(gate.gain, 0.01f, 5e-6f);
  EXPECT_GT(gate.gain, 0.0f);
}

TEST(NoiseGate, NonFiniteSamplesCountAsSilence) {
  NoiseGate gate = configured_gate(stem_settings());
  for (float x : {kNaN, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
    noise_gate_step(gate, x);
    EXPECT_EQ(gate.envelope, 0.0f);
    EXPECT_FALSE(gate.open);
  }
}

TEST(NoiseGate, ResetReturnsToTheNewGateAndSteppingNeverAllocates) {
  NoiseGate fresh = configured_gate(stem_settings());
  NoiseGate used = fresh;
  std::vector<float> burst(9600);
  for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = i < 4800 ? 0.3f * std::sin(0.05f * i) : 0.0f;
  std::vector<float> first;
  {
    test::AllocationCounter counter;
    for (float x : burst) noise_gate_step(used, x);
    EXPECT_EQ(counter.allocations(), 0u);
  }
  reset_noise_gate(used);
  for (float x : burst) EXPECT_EQ(noise_gate_step(used, x), noise_gate_step(fresh, x));
}

}  // namespace
}  // namespace mln::fx
