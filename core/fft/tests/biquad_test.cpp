/*
 * Tests biquad filtering at three levels: the double-precision designs, the slot that sanitises a
 * spec and redesigns on change, and the float peaking cascade that processes samples. The designs
 * are measured through their transfer function and then serve as the reference for the other two:
 * a slot must hold what design_biquad gives for the sanitised spec, a stage what design_peaking_eq
 * gives, narrowed to float. In the cascade tests the order of calls matters, since a stage carries
 * its last two inputs and outputs from one sample to the next. The last test counts heap use while
 * designs, updates and the cascade run.
 */
#include "core/fft/biquad.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "tests/support/counting_allocator.hpp"

namespace mln::fft {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// |H(e^jw)| at `hz`, from the coefficients.
double response(const BiquadCoefficients& c, double hz, double rate) {
  // z1 is z^-1 on the unit circle: 1 at 0 Hz and -1 at half the rate, the two ends the shelf and
  // pass cases probe. The leading 1.0 in the denominator stands for a0, which the coefficients are
  // already divided by.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
  const std::complex<double> z2 = z1 * z1;
  return std::abs((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

double db(double gain) { return 20.0 * std::log10(gain); }

// Each design is probed where its gain is known in closed form: a peak at its centre, a shelf at
// both ends and at f0, where it has half its decibels (6 dB gives 3), and a pass filter at its
// corner.
TEST(BiquadDesigns, ResponsesHaveTheCookbookShapes) {
  const double rate = 48000.0;
  const double f0 = 1000.0;
  const double nyquist = rate / 2.0;
  struct Case {
    const char* name;
    BiquadCoefficients c;
    double hz;
    double want_db;
  };
  // db(2.0) is about 6.02, so with Q = 2 both pass filters rise above their passband at the
  // corner.
  const double q_db = db(2.0);  // |H(f0)| = Q for the pass filters
  const Case cases[] = {
      {"peak_at_centre", design_peaking_eq(f0, 9.0, rate, 1.0), f0, 9.0},
      {"cut_at_centre", design_peaking_eq(f0, -12.0, rate, 0.7), f0, -12.0},
      {"peak_far_away", design_peaking_eq(f0, 9.0, rate, 4.0), 20.0, 0.0},
      {"low_shelf_dc", design_low_shelf(f0, 6.0, rate, 0.707), 0.0, 6.0},
      {"low_shelf_nyquist", design_low_shelf(f0, 6.0, rate, 0.707), nyquist, 0.0},
      {"low_shelf_midpoint", design_low_shelf(f0, 6.0, rate, 0.707), f0, 3.0},
      {"high_shelf_dc", design_high_shelf(f0, -8.0, rate, 0.707), 0.0, 0.0},
      {"high_shelf_nyquist", design_high_shelf(f0, -8.0, rate, 0.707), nyquist, -8.0},
      {"high_shelf_midpoint", design_high_shelf(f0, -8.0, rate, 0.707), f0, -4.0},
      {"low_pass_dc", design_low_pass(f0, rate, 2.0), 0.0, 0.0},
      {"low_pass_corner", design_low_pass(f0, rate, 2.0), f0, q_db},
      {"high_pass_nyquist", design_high_pass(f0, rate, 2.0), nyquist, 0.0},
      {"high_pass_corner", design_high_pass(f0, rate, 2.0), f0, q_db},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(db(response(c.c, c.hz, rate)), c.want_db, 0.05) << c.name;
  }
  // The stop ends are checked as linear gain, outside the table: the response there is zero or
  // nearly so, and its logarithm would run towards minus infinity.
  EXPECT_LT(response(design_low_pass(f0, rate, 0.707), nyquist, rate), 1e-6);
  EXPECT_LT(response(design_high_pass(f0, rate, 0.707), 0.0, rate), 1e-6);
}

// At 0 dB the numerator equals the denominator, so H is 1 at any frequency. The comparison is
// exact because a flat band must leave the signal alone, not merely come close.
TEST(BiquadDesigns, PeakingAtZeroDecibelsIsAnExactIdentity) {
  for (double f : {50.0, 800.0, 15000.0}) {
    const BiquadCoefficients c = design_peaking_eq(f, 0.0, 44100.0, 0.7);
    EXPECT_EQ(c.b0, 1.0);
    EXPECT_EQ(c.b1, c.a1);
    EXPECT_EQ(c.b2, c.a2);
  }
}

TEST(BiquadDesigns, InputsAreClampedIntoTheDesignDomain) {
  struct Case {
    const char* name;
    BiquadCoefficients got;
    BiquadCoefficients want;
  };
  // Each row pairs an out-of-range input with the limit it must land on. The frequency limits
  // scale with the rate: at 44100 Hz they are 0.0441 Hz (1e-6 of the rate) and 22005.9 Hz (0.499
  // of it). In the last row 0.2 Hz already lies within the limits for a rate of 1, so it tests the
  // rate alone.
  const Case cases[] = {
      {"frequency_above_0.499_rate", design_peaking_eq(30000.0, 6.0, 44100.0, 1.0),
       design_peaking_eq(0.499 * 44100.0, 6.0, 44100.0, 1.0)},
      {"q_zero", design_low_pass(1000.0, 44100.0, 0.0), design_low_pass(1000.0, 44100.0, 1e-4)},
      {"q_huge", design_high_pass(1000.0, 44100.0, 1e9), design_high_pass(1000.0, 44100.0, 1e4)},
      {"gain_huge", design_high_shelf(1000.0, 500.0, 44100.0, 1.0),
       design_high_shelf(1000.0, 120.0, 44100.0, 1.0)},
      {"frequency_negative", design_low_shelf(-5.0, 3.0, 44100.0, 1.0),
       design_low_shelf(0.0441, 3.0, 44100.0, 1.0)},
      {"rate_below_one", design_peaking_eq(0.2, 3.0, 0.0, 1.0), design_peaking_eq(0.2, 3.0, 1.0, 1.0)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// Finite excess and infinity are treated differently: a gain of 500 dB is clamped to 120, while an
// infinite one gives up the design and returns the pass-through, whose output equals its input.
TEST(BiquadDesigns, NonFiniteInputsGiveThePassThrough) {
  const BiquadCoefficients pass = BiquadCoefficients::pass_through();
  EXPECT_EQ(pass, (BiquadCoefficients{1.0, 0.0, 0.0, 0.0, 0.0}));
  const BiquadCoefficients cases[] = {
      design_peaking_eq(kNaN, 3.0, 44100.0, 1.0),  design_peaking_eq(1000.0, 3.0, kNaN, 1.0),
      design_peaking_eq(1000.0, 3.0, 44100.0, kNaN), design_peaking_eq(1000.0, kInf, 44100.0, 1.0),
      design_low_shelf(1000.0, -kInf, 44100.0, 1.0), design_high_shelf(1000.0, kNaN, 44100.0, 1.0),
      design_low_pass(kInf, 44100.0, 1.0),           design_high_pass(1000.0, 44100.0, kNaN),
      design_biquad({.frequency = kNaN, .kind = BiquadKind::HighPass}, 44100.0),
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i], pass) << "case " << i;
  // The pass filters have no gain to check.
  EXPECT_NE(design_biquad({.frequency = 1000.0, .gain_db = kInf, .q = 1.0, .kind = BiquadKind::LowPass},
                          44100.0),
            pass);
}

TEST(BiquadDesigns, DesignBiquadDispatchesOnTheKind) {
  // The designs take the rate before q, and the pass filters take no gain. All these arguments are
  // doubles, so a swap would still compile; four distinct values make it show.
  const double f = 2000.0, g = 4.0, r = 44100.0, q = 0.9;
  EXPECT_EQ(design_biquad({f, g, q, BiquadKind::Peaking}, r), design_peaking_eq(f, g, r, q));
  EXPECT_EQ(design_biquad({f, g, q, BiquadKind::LowShelf}, r), design_low_shelf(f, g, r, q));
  EXPECT_EQ(design_biquad({f, g, q, BiquadKind::HighShelf}, r), design_high_shelf(f, g, r, q));
  EXPECT_EQ(design_biquad({f, g, q, BiquadKind::LowPass}, r), design_low_pass(f, r, q));
  EXPECT_EQ(design_biquad({f, g, q, BiquadKind::HighPass}, r), design_high_pass(f, r, q));
}

// The slot's limits are narrower than those of the designs: 20 Hz to 0.45 of the rate (19845 Hz at
// 44100), gain within 24 dB either way, Q from 0.1 to 24, rate from 8000 to 384000. A NaN field
// takes its default and the kind is kept. An infinite rate becomes 48000 rather than the upper
// limit.
TEST(BiquadFilterSlot, RateAndSpecAreSanitised) {
  struct Case {
    const char* name;
    BiquadSpec spec;
    float rate;
    double want_rate;
    BiquadSpec want;
  };
  const BiquadKind peak = BiquadKind::Peaking;
  const Case cases[] = {
      {"infinite_rate", {1000.0, 0.0, 0.707, peak}, std::numeric_limits<float>::infinity(), 48000.0,
       {1000.0, 0.0, 0.707, peak}},
      {"nan_rate", {1000.0, 0.0, 0.707, peak}, std::nanf(""), 48000.0, {1000.0, 0.0, 0.707, peak}},
      {"low_rate", {1000.0, 0.0, 0.707, peak}, 1000.0f, 8000.0, {1000.0, 0.0, 0.707, peak}},
      {"high_rate", {1000.0, 0.0, 0.707, peak}, 1e6f, 384000.0, {1000.0, 0.0, 0.707, peak}},
      {"nan_spec", {kNaN, kNaN, kNaN, BiquadKind::HighShelf}, 44100.0f, 44100.0,
       {1000.0, 0.0, 0.707, BiquadKind::HighShelf}},
      {"below_range", {10.0, -40.0, 0.0, peak}, 44100.0f, 44100.0, {20.0, -24.0, 0.1, peak}},
      {"above_range", {30000.0, 40.0, 100.0, peak}, 44100.0f, 44100.0,
       {0.45 * 44100.0, 24.0, 24.0, peak}},
  };
  for (const Case& c : cases) {
    const BiquadFilter f = new_biquad_filter(c.spec, c.rate);
    EXPECT_EQ(f.sample_rate, c.want_rate) << c.name;
    // The slot stores the sanitised values, not the ones passed in; a later update is compared
    // with these.
    EXPECT_EQ((BiquadSpec{f.frequency, f.gain_db, f.q, f.kind}), c.want) << c.name;
    EXPECT_EQ(f.coefficients, design_biquad(c.want, c.want_rate)) << c.name;
    EXPECT_EQ(f.left, BiquadState{}) << c.name;
    EXPECT_EQ(f.right, BiquadState{}) << c.name;
  }
}

TEST(BiquadFilterSlot, UpdateDesignsAgainOnlyWhenTheSanitisedValuesChange) {
  BiquadFilter f = new_biquad_filter({500.0, 3.0, 1.0, BiquadKind::LowShelf}, 44100.0f);
  f.left = {0.1, 0.2, 0.3, 0.4};
  // Marked coefficients survive an update that changes nothing after
  // sanitising: no design ran.
  const BiquadCoefficients marker{9.0, 9.0, 9.0, 9.0, 9.0};
  // No design yields these values, so finding them later proves that the coefficients were not
  // recomputed.
  f.coefficients = marker;
  update_biquad_filter(f, {500.0, 3.0, 1.0, BiquadKind::LowShelf});
  EXPECT_EQ(f.coefficients, marker);
  // Set by hand to the value 10 Hz sanitises to, so the next update differs in its raw spec but
  // not after sanitising, and must not redesign.
  f.frequency = 20.0;
  update_biquad_filter(f, {10.0, 3.0, 1.0, BiquadKind::LowShelf});  // sanitises to 20 Hz
  EXPECT_EQ(f.coefficients, marker);

  // Only the kind differs now, and that alone must trigger a design.
  update_biquad_filter(f, {10.0, 3.0, 1.0, BiquadKind::HighShelf});
  EXPECT_EQ(f.kind, BiquadKind::HighShelf);
  EXPECT_EQ(f.frequency, 20.0);
  EXPECT_EQ(f.coefficients, design_high_shelf(20.0, 3.0, 44100.0, 1.0));
  EXPECT_EQ(f.left, (BiquadState{0.1, 0.2, 0.3, 0.4})) << "the state is the caller's";
}

TEST(FilterChain, StagesAreTheDoubleDesignNarrowedToFloat) {
  FilterChain chain;
  push_peaking_stage(chain, 800.0f, 6.0f, 44100.0f, 0.7f);
  ASSERT_EQ(chain.stages.size(), 1u);
  // 0.7f widened to double is not the double 0.7, so the reference has to start from the same
  // float for the exact comparisons below to hold.
  const BiquadCoefficients c = design_peaking_eq(800.0, 6.0, 44100.0, static_cast<double>(0.7f));
  const PeakingStage& s = chain.stages[0];
  EXPECT_EQ(s.b0, static_cast<float>(c.b0));
  EXPECT_EQ(s.b1, static_cast<float>(c.b1));
  EXPECT_EQ(s.b2, static_cast<float>(c.b2));
  EXPECT_EQ(s.a1, static_cast<float>(c.a1));
  EXPECT_EQ(s.a2, static_cast<float>(c.a2));
  EXPECT_EQ(s.x1 + s.x2 + s.y1 + s.y2, 0.0f);
}

// Measures the gain on a running sine instead of from the coefficients, so it covers the recursion
// and its state as well.
TEST(FilterChain, BoostsItsCentreFrequency) {
  FilterChain chain;
  push_peaking_stage(chain, 800.0f, 6.0f, 44100.0f, 0.7f);
  float peak = 0.0f;
  for (int i = 0; i < 44100; ++i) {
    const float x = 0.25f * std::sin(2.0f * std::numbers::pi_v<float> * 800.0f * i / 44100.0f);
    const float y = process_filter_chain(chain, x);
    // The first half second is left out so that the start-up transient has died away. At 800 Hz
    // the samples fall on 441 different phases, so the largest one comes very close to the true
    // crest.
    if (i > 22050) peak = std::max(peak, std::abs(y));
  }
  EXPECT_NEAR(db(peak / 0.25), 6.0, 0.05);
}

TEST(FilterChain, EmptyChainPassesTheInputThrough) {
  FilterChain chain;
  EXPECT_EQ(process_filter_chain(chain, 0.5f), 0.5f);
  // An input well beyond full scale comes back unchanged, so the chain itself does not clip.
  EXPECT_EQ(process_filter_chain(chain, 7.0f), 7.0f);
}

TEST(FilterChain, StageWithNonFiniteOutputResetsAndPassesZero) {
  const float huge = std::numeric_limits<float>::max();  // times a gain above 1 overflows
  FilterChain single;
  push_peaking_stage(single, 800.0f, 12.0f, 44100.0f, 0.7f);
  // Fills the delays first; without this the zeros checked below would prove nothing about a
  // reset.
  process_filter_chain(single, 0.3f);
  EXPECT_EQ(process_filter_chain(single, huge), 0.0f);
  const PeakingStage& s = single.stages[0];
  EXPECT_EQ(s.x1, 0.0f);
  EXPECT_EQ(s.x2, 0.0f);
  EXPECT_EQ(s.y1, 0.0f);
  EXPECT_EQ(s.y2, 0.0f);

  // The next input starts from a clean state, as in a new chain.
  FilterChain fresh;
  push_peaking_stage(fresh, 800.0f, 12.0f, 44100.0f, 0.7f);
  EXPECT_EQ(process_filter_chain(single, 0.5f), process_filter_chain(fresh, 0.5f));
  EXPECT_EQ(process_filter_chain(single, -0.1f), process_filter_chain(fresh, -0.1f));

  // In a cascade the next stage goes on with a 0 in place of the overflow.
  FilterChain two;
  push_peaking_stage(two, 800.0f, 12.0f, 44100.0f, 0.7f);
  push_peaking_stage(two, 3000.0f, 3.0f, 44100.0f, 1.0f);
  process_filter_chain(two, 0.3f);
  // After the overflow the second stage must have taken one ordinary step: the 0 it received is in
  // x1 and the earlier input has moved on to x2. Had it been reset too, x2 would be 0.
  const float second_x1 = two.stages[1].x1;
  const float out = process_filter_chain(two, huge);
  EXPECT_TRUE(std::isfinite(out));
  EXPECT_EQ(two.stages[1].x1, 0.0f);
  EXPECT_EQ(two.stages[1].x2, second_x1);
}

// Both chains still ring from the 0.4, so their response to a 0 is not itself 0. Equal outputs
// therefore show that a bad input is replaced before the stages and does not reset them.
TEST(FilterChain, NonFiniteInputCountsAsZero) {
  FilterChain a, b;
  push_peaking_stage(a, 800.0f, 6.0f, 44100.0f, 0.7f);
  push_peaking_stage(b, 800.0f, 6.0f, 44100.0f, 0.7f);
  process_filter_chain(a, 0.4f);
  process_filter_chain(b, 0.4f);
  EXPECT_EQ(process_filter_chain(a, std::nanf("")), process_filter_chain(b, 0.0f));
  EXPECT_EQ(process_filter_chain(a, std::numeric_limits<float>::infinity()),
            process_filter_chain(b, 0.0f));
}

TEST(BiquadRealtime, DesignUpdateAndChainRunNeverAllocate) {
  BiquadFilter slot = new_biquad_filter({800.0, 3.0, 1.0, BiquadKind::Peaking}, 48000.0f);
  FilterChain chain;
  push_peaking_stage(chain, 800.0f, 6.0f, 48000.0f, 0.7f);

  // Counting starts after the slot and chain are built, because adding a stage may allocate.
  test::AllocationCounter counter;
  float sink = 0.0f;
  for (int block = 0; block < 64; ++block) {
    // The first call always redesigns, through the new kind in block 0 and the new frequency after
    // that; the second repeats it and takes the path without a design. Both must leave the heap
    // alone.
    update_biquad_filter(slot, {800.0 + block, 3.0, 1.0, BiquadKind::HighShelf});
    update_biquad_filter(slot, {800.0 + block, 3.0, 1.0, BiquadKind::HighShelf});
    sink += static_cast<float>(design_biquad({1000.0, 2.0, 0.7, BiquadKind::LowShelf}, 48000.0).b0);
    for (int i = 0; i < 64; ++i) sink += process_filter_chain(chain, 0.01f * static_cast<float>(i));
  }
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace mln::fft
