/*
 * Checks a plate reverb by feeding it impulses, silence and seeded noise, then reading its output
 * frames and its delay lines. Each test builds a reverb for a sample rate, changes fields such as
 * wet, decay or predelay directly, and runs it frame by frame. Damping goes through its setter,
 * because a filter coefficient is derived from it. Expected values are mostly exact, which ties
 * the tests to where each sample is stored and on which frame it appears.
 */
#include "core/fx/plate_reverb.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "tests/support/counting_allocator.hpp"

namespace mln::fx {
namespace {

constexpr float kRate = 48000.0f;

std::uint64_t shortest_input_line(const PlateReverb& r) {
  return std::min(r.tank_delays[0].samples.size(), r.tank_delays[2].samples.size());
}

TEST(PlateReverb, BuilderGivesMutuallyPrimeLinesAndSweepsThatStayInside) {
  for (float rate : {8000.0f, 44100.0f, 48000.0f, 384000.0f}) {
    const PlateReverb r = new_plate_reverb(rate);
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < 4; ++i) {
      lengths.push_back(r.input_diffusers[i].buffer.samples.size());
      lengths.push_back(r.tank_delays[i].samples.size());
      lengths.push_back(r.tank_allpasses[i].buffer.samples.size());
      lengths.push_back(r.output_allpasses[i].buffer.samples.size());
      // The modulated read swings around the base offset by up to the depth, so the sum must stay
      // below the buffer length.
      EXPECT_LT(r.tank_allpasses[i].base_offset + r.modulation_depth,
                r.tank_allpasses[i].buffer.samples.size());
    }
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      for (std::size_t j = i + 1; j < lengths.size(); ++j) {
        // Lengths without a common factor keep their echoes apart for longest: 6 and 9 would meet
        // every 18 samples, 7 and 9 only every 63.
        EXPECT_EQ(std::gcd(lengths[i], lengths[j]), 1u) << rate << ": " << lengths[i] << ", " << lengths[j];
      }
    }
    EXPECT_FALSE(r.active);
  }
  // The plate's 4453-sample line at 29761 Hz is about 150 ms at any rate.
  const PlateReverb r = new_plate_reverb(kRate);
  // That is about 7182 samples at 48 kHz. The tolerance of 1 ms, or 48 samples, leaves room for
  // moving a length to one that shares no factor with the others.
  EXPECT_NEAR(r.tank_delays[0].samples.size() / kRate, 4453.0 / 29761.0, 0.001);
}

TEST(PlateReverb, PredelayOfZeroFeedsTheDiffusersAtOnceAndALongOneIsCut) {
  // The first diffuser stores x (1 - g^2) at once when it sees x (its line
  // is empty), g = 0.75 at full diffusion.
  PlateReverb r = new_plate_reverb(kRate);
  r.predelay_ms = 0.0f;
  process_reverb(r, 0.5f, 0.5f);
  // With 0.5 on both channels x is 0.5, so the stored value is 0.5 * 0.4375 = 0.21875.
  EXPECT_FLOAT_EQ(r.input_diffusers[0].buffer.samples[0], 0.5f * (1.0f - 0.75f * 0.75f));

  PlateReverb cut = new_plate_reverb(kRate);
  // A thousand seconds, far beyond the line, so the delay is cut to the line length minus one.
  cut.predelay_ms = 1e6f;
  const std::size_t length = cut.predelay.samples.size();
  for (std::size_t i = 0; i + 1 < length; ++i) {
    process_reverb(cut, i == 0 ? 1.0f : 0.0f, i == 0 ? 1.0f : 0.0f);
    // Must stay zero for the whole cut delay; a delay shorter by one frame would already fail
    // here.
    ASSERT_EQ(cut.input_diffusers[0].buffer.nonzero, 0u) << i;
  }
  process_reverb(cut, 0.0f, 0.0f);  // length - 1 frames after the impulse
  EXPECT_EQ(cut.input_diffusers[0].buffer.nonzero, 1u);
}

TEST(PlateReverb, WetZeroGivesTheInputExactly) {
  PlateReverb r = new_plate_reverb(kRate);
  r.wet = 0.0f;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  for (int i = 0; i < 20000; ++i) {
    const float l = noise(rng);
    const float rr = noise(rng);
    const StereoFrame out = process_reverb(r, l, rr);
    // Exact comparison, so at wet zero the dry path may not add even a rounding error.
    ASSERT_EQ(out.left, l);
    ASSERT_EQ(out.right, rr);
  }
}

TEST(PlateReverb, DecayZeroLeavesOnlyTheDiffusedInputInTheLines) {
  PlateReverb r = new_plate_reverb(kRate);
  r.decay = 0.0f;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  for (int i = 0; i < 30000; ++i) process_reverb(r, noise(rng), noise(rng));
  EXPECT_EQ(r.tank_delays[1].nonzero, 0u);
  EXPECT_EQ(r.tank_delays[3].nonzero, 0u);
  // Lines 0 and 2 both hold u and nothing else, written at the same frames.
  const HistoryBuffer& a = r.tank_delays[0];
  const HistoryBuffer& b = r.tank_delays[2];
  for (int back = 1; back <= 1000; ++back) {
    // Compares samples by age, since the two lines differ in length and wrap on different frames.
    // The size is added before subtracting so that the unsigned index cannot go below zero.
    const float va = a.samples[(r.tank_read_positions[0] + a.samples.size() - back) % a.samples.size()];
    const float vb = b.samples[(r.tank_read_positions[2] + b.samples.size() - back) % b.samples.size()];
    ASSERT_EQ(va, vb) << back;
  }
}

TEST(PlateReverb, AfterResetTheReturnIsSilentUntilTheImpulseHasPassedTheShortestPath) {
  PlateReverb r = new_plate_reverb(kRate);
  // Fills the lines and moves the modulation on, so the reset has something to clear.
  for (int i = 0; i < 10000; ++i) process_reverb(r, 0.3f * std::sin(0.01f * i), 0.2f);
  reset_reverb(r);
  EXPECT_FALSE(r.active);
  EXPECT_EQ(r.lfo_phases[3], std::numbers::pi_v<float>);
  const std::uint64_t predelay = static_cast<std::uint64_t>(r.predelay_ms * kRate / 1000.0f);
  // Frames are counted from the impulse at 0, so this is the first index at which the output may
  // be nonzero.
  const std::uint64_t first = predelay + shortest_input_line(r);
  for (std::uint64_t i = 0; i < first; ++i) {
    const StereoFrame out = process_reverb(r, i == 0 ? 1.0f : 0.0f, i == 0 ? 1.0f : 0.0f);
    // Frame 0 carries the impulse itself and must also be silent, so the output at the default wet
    // holds no dry signal.
    ASSERT_EQ(out.left, 0.0f) << i;
    ASSERT_EQ(out.right, 0.0f) << i;
  }
  const StereoFrame arrival = process_reverb(r, 0.0f, 0.0f);
  // One channel is enough, because only the shorter of the two lines has delivered by now.
  EXPECT_TRUE(arrival.left != 0.0f || arrival.right != 0.0f);
}

TEST(PlateReverb, WidthZeroGivesEqualChannelsAndTinyStatesFlushToZero) {
  PlateReverb r = new_plate_reverb(kRate);
  r.output_stage.width = {0.0, 0.0, 1.0};
  for (int i = 0; i < 20000; ++i) {
    // Pulses every 100 frames on the left and every 37 on the right keep the inputs different, so
    // equal outputs must come from the width.
    const StereoFrame out = process_reverb(r, i % 100 == 0 ? 0.8f : 0.0f, i % 37 == 0 ? -0.6f : 0.0f);
    ASSERT_EQ(out.left, out.right) << i;
  }

  PlateReverb quiet = new_plate_reverb(kRate);
  // One tiny state in each filter, with opposite signs, so the flush has to go by magnitude. Left
  // to decay, such values would end as subnormals, which many processors handle slowly.
  quiet.output_stage.high_pass.left_state = 1e-25;
  quiet.output_stage.low_pass.right_state = -5e-25;
  process_reverb(quiet, 0.0f, 0.0f);
  EXPECT_EQ(quiet.output_stage.high_pass.left_state, 0.0);
  EXPECT_EQ(quiet.output_stage.low_pass.right_state, 0.0);
}

TEST(PlateReverb, DampingIsClampedAndSetsTheLineLowPass) {
  PlateReverb r = new_plate_reverb(kRate);
  set_reverb_damping(r, 2.0f);
  EXPECT_EQ(r.damping, 0.999f);
  set_reverb_damping(r, -1.0f);
  EXPECT_EQ(r.damping, 0.0f);
  // At zero damping the cutoff is 11000 Hz, which gives 1 - exp(-1.44), about 0.763, at 48 kHz.
  EXPECT_FLOAT_EQ(r.damping_coefficient, 1.0f - std::exp(-2.0f * std::numbers::pi_v<float> * 11000.0f / kRate));
  set_reverb_damping(r, std::nanf(""));
  EXPECT_EQ(r.damping, 0.0f);
}

TEST(PlateReverb, SixtySecondsOfNoiseAtTheLongestDecayStayBoundedWithoutAllocating) {
  PlateReverb r = new_plate_reverb(kRate);
  r.decay = 0.92f;
  set_reverb_damping(r, 0.1f);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  float peak = 0.0f;
  test::AllocationCounter counter;
  for (int i = 0; i < 60 * 48000; ++i) {
    const StereoFrame out = process_reverb(r, noise(rng), noise(rng));
    // Checked before the peak is updated, because std::max would skip a NaN here and the bound
    // below would still pass.
    ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right)) << i;
    peak = std::max({peak, std::fabs(out.left), std::fabs(out.right)});
  }
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_LT(peak, 20.0f);
}

}  // namespace
}  // namespace mln::fx
