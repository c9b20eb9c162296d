/*
 * Drives the pitch shifter one sample at a time and checks both its output and its open state:
 * window, phase, step, ratio and history. Each test builds a shifter for a sample rate, sets an
 * amount in semitones and then feeds samples, since the amount fixes the phase step that later
 * samples use. Pitch is judged on a generated sine through the periods between its zero crossings.
 * The last test runs the block call on two channels and holds it against the per-sample path.
 */
#include "core/fx/pitch_shifter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/support/counting_allocator.hpp"

namespace mln::fx {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

// The angle comes from the index rather than a running sum, so rounding does not build up into a
// pitch drift over long signals.
std::vector<float> sine(double hz, double rate, std::size_t n, float amplitude = 0.5f) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = amplitude * static_cast<float>(std::sin(2 * kPi * hz * i / rate));
  return out;
}

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// The pitch a listener hears, in cents from `reference`: the most common
// period between upward zero crossings (interpolated), on a one-cent grid. A
// sweeping-tap shifter puts its spectral lines at the input frequency plus
// multiples of the sweep rate, so neither an FFT peak nor the mean rate sits on
// the shifted pitch; but while one tap dominates the mix it runs at exactly
// the shifted frequency, and that is the period seen most often.
double heard_cents(const std::vector<float>& x, double rate, double reference) {
  std::vector<double> crossings;
  for (std::size_t i = 1; i < x.size(); ++i) {
    // Strict on one side and inclusive on the other, so a sample of exactly zero is counted once.
    // It also keeps the divisor below from being zero.
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      // Linear interpolation: -0.25 followed by 0.75 gives -0.25 / -1.0 = 0.25 of a sample after i
      // - 1.
      crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    }
  }
  std::vector<int> histogram(401, 0);  // -200 ..= 200 cents
  for (std::size_t i = 1; i < crossings.size(); ++i) {
    const double c = cents(rate / (crossings[i] - crossings[i - 1]), reference);
    // The range test comes first because it keeps the index inside 0 to 400. A period 3.4 cents
    // flat rounds to -3 and lands in bin 197.
    if (std::fabs(c) <= 200.0) ++histogram[static_cast<std::size_t>(std::lround(c) + 200)];
  }
  // Ties go to the lowest bin. With no usable period the histogram is all zeros and the answer is
  // -200, which no test here would accept.
  const auto mode = std::max_element(histogram.begin(), histogram.end());
  return static_cast<double>(mode - histogram.begin()) - 200.0;
}


TEST(PitchShifter, WindowFollowsTheClampedRate) {
  struct Case {
    float rate;
    std::uint64_t window;
    float stored_rate;
  };
  // The window is 60 ms of the stored rate, so 48000 gives 2880, and it stops at 4096. A rate of
  // 4000 is raised to 8000 and NaN falls back to 48000. 68259 gives 4095.54, which reaches 4096
  // only by rounding.
  const Case cases[] = {{44100.0f, 2646, 44100.0f}, {48000.0f, 2880, 48000.0f},
                        {8000.0f, 480, 8000.0f},    {4000.0f, 480, 8000.0f},
                        {kNaN, 2880, 48000.0f},     {68259.0f, 4096, 68259.0f},
                        {384000.0f, 4096, 384000.0f}};
  for (const Case& c : cases) {
    const PitchShifter s = new_pitch_shifter(c.rate);
    EXPECT_EQ(s.window_length, c.window) << c.rate;
    EXPECT_EQ(s.history.size(), 4 * c.window) << c.rate;
    EXPECT_EQ(s.sample_rate, c.stored_rate) << c.rate;
  }
}

TEST(PitchShifter, NoShiftPassesTheClampedInputAndHoldsThePhase) {
  PitchShifter s = new_pitch_shifter(48000.0f);
  // A real shift first moves the phase off zero, so the checks below show that returning to no
  // shift clears it.
  set_pitch_semitones(s, 5.0f);
  for (int i = 0; i < 100; ++i) shift_pitch_sample(s, 0.1f);
  set_pitch_semitones(s, 0.0f);
  EXPECT_EQ(s.phase, 0.0f);
  EXPECT_EQ(s.phase_step, 0.0f);
  const float inputs[] = {0.25f, -0.75f, 1.5f, -3.0f, 0.0f, 1.0f};
  for (float x : inputs) EXPECT_EQ(shift_pitch_sample(s, x), std::clamp(x, -1.0f, 1.0f)) << x;
  EXPECT_EQ(s.phase, 0.0f);
}

TEST(PitchShifter, InputIsClampedBeforeTheHistoryWithOrWithoutAShift) {
  // Zero and seven semitones take the unshifted and the shifted way, and both must store the same
  // clamped samples.
  for (float amount : {0.0f, 7.0f}) {
    PitchShifter s = new_pitch_shifter(48000.0f);
    set_pitch_semitones(s, amount);
    shift_pitch_sample(s, 4.0f);
    shift_pitch_sample(s, -9.0f);
    EXPECT_EQ(s.history[0], 1.0f) << amount;
    EXPECT_EQ(s.history[1], -1.0f) << amount;
    EXPECT_EQ(s.write_index, 2u);
  }
}

TEST(PitchShifter, AmountIsClampedAndMovesBelowAThousandthAreIgnored) {
  struct Case {
    float first;
    float second;
    float in_force;
  };
  // Covers the clamp at 24 either way, NaN counting as no shift, and the smallest accepted move.
  // As a float 3.001 is about 3.00099993, just under a thousandth away from 3, so it is ignored.
  const Case cases[] = {
      {0.0f, 30.0f, 24.0f},    {0.0f, -30.0f, -24.0f}, {5.0f, kNaN, 0.0f},
      {3.0f, 3.0005f, 3.0f},   {3.0f, 3.001f, 3.0f},   {3.0f, 3.002f, 3.002f},
  };
  for (const Case& c : cases) {
    PitchShifter s = new_pitch_shifter(48000.0f);
    set_pitch_semitones(s, c.first);
    set_pitch_semitones(s, c.second);
    EXPECT_EQ(s.semitones, c.in_force) << c.first << " then " << c.second;
    EXPECT_FLOAT_EQ(s.ratio, std::exp2(c.in_force / 12.0f));
  }
}

TEST(PitchShifter, PhaseStepIsCappedAtAQuarter) {
  // The smallest window and the largest ratio: 3 / 256 stays under the cap,
  // so the cap is checked against a direct reading of the rule.
  for (float rate : {8000.0f, 48000.0f, 384000.0f}) {
    for (float amount : {-24.0f, -0.5f, 0.5f, 12.0f, 24.0f}) {
      PitchShifter s = new_pitch_shifter(rate);
      set_pitch_semitones(s, amount);
      EXPECT_LE(s.phase_step, 0.25f);
      // The largest step here comes from 8000 Hz at 24 semitones: ratio 4 over a window of 480
      // gives 3 / 480 = 0.00625.
      EXPECT_FLOAT_EQ(s.phase_step, std::fabs(s.ratio - 1.0f) / s.window_length);
    }
  }
  PitchShifter s = new_pitch_shifter(48000.0f);
  set_pitch_semitones(s, 12.0f);
  EXPECT_FLOAT_EQ(1.0f / s.phase_step, 2880.0f);  // one sweep per window at an octave up
}

TEST(PitchShifter, ConstantInputComesOutUnchangedOnceTheHistoryIsFull) {
  for (float amount : {-24.0f, -5.0f, 3.0f, 12.0f, 24.0f}) {
    PitchShifter s = new_pitch_shifter(48000.0f);
    set_pitch_semitones(s, amount);
    // Fills all four windows of history, so no tap can still read a cell from before the constant
    // began.
    for (std::size_t i = 0; i < s.history.size(); ++i) shift_pitch_sample(s, 0.375f);
    // A constant survives only if the weights of the taps sum to one at every phase. At 24
    // semitones a sweep takes 2880 / 3 = 960 samples, so this run covers more than ten.
    for (int i = 0; i < 10000; ++i) ASSERT_NEAR(shift_pitch_sample(s, 0.375f), 0.375f, 1e-6f) << amount;
  }
}

TEST(PitchShifter, SineIsTransposedBySemitones) {
  struct Case {
    float amount;
    double expected_hz;
  };
  const Case cases[] = {{12.0f, 440.0}, {3.0f, 220.0 * std::exp2(3.0 / 12.0)}, {-5.0f, 220.0 * std::exp2(-5.0 / 12.0)}};
  constexpr double kRate = 48000.0;
  for (const Case& c : cases) {
    PitchShifter s = new_pitch_shifter(static_cast<float>(kRate));
    set_pitch_semitones(s, c.amount);
    std::vector<float> x = sine(220.0, kRate, 48000 * 3);
    for (float& v : x) v = shift_pitch_sample(s, v);
    // Drops 24000 samples, about twice the 11520 the history holds at this rate.
    const std::vector<float> steady(x.begin() + 24000, x.end());  // past the first windows
    EXPECT_NEAR(heard_cents(steady, kRate, c.expected_hz), 0.0, 5.0) << c.amount;
  }
}

TEST(PitchShifter, BlockStepReadsTheCellOnceAndShiftsBothChannelsWithoutAllocating) {
  const std::shared_ptr<PitchControl> control = new_pitch_control();
  EXPECT_EQ(control->load(), 0.0f);
  PitchShifter left = new_pitch_shifter(48000.0f);
  PitchShifter right = new_pitch_shifter(48000.0f);
  PitchShifter reference = new_pitch_shifter(48000.0f);
  std::vector<float> l = sine(220.0, 48000.0, 512);
  std::vector<float> r(512, 2.0f);
  std::vector<float> expected = l;
  // The amount reaches left and right only through this cell; the test never sets it on them
  // directly.
  control->store(7.0f);
  set_pitch_semitones(reference, 7.0f);
  for (float& v : expected) v = shift_pitch_sample(reference, v);
  {
    // Created once all buffers and shifters exist, so the counts concern the block call alone.
    test::AllocationCounter counter;
    shift_pitch_block(*control, left, right, l, r);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.frees(), 0u);
  }
  EXPECT_EQ(left.semitones, 7.0f);
  EXPECT_EQ(right.semitones, 7.0f);
  // Exact equality: the block must do the same arithmetic in the same order as the single-sample
  // call.
  EXPECT_EQ(l, expected);
  // The right input is a constant 2.0, so this bound depends on the clamp at the input.
  for (float v : r) EXPECT_LE(std::fabs(v), 1.0f);
}

}  // namespace
}  // namespace mln::fx
