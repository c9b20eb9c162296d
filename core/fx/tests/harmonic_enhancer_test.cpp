/*
 * Exercises the harmonic enhancer from construction through reconfiguration, block processing and
 * reset, checking internal state as well as samples. Signals are processed in place and judged
 * against a twin enhancer, an analytic value or a single-frequency correlation. Gain ramps, curve
 * memory, decimator rings, DC blocker and shelf carry over between calls, so several cases first
 * process audio to fill that state, then configure or reset, and compare last.
 */
#include "core/fx/harmonic_enhancer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/support/counting_allocator.hpp"

namespace mln::fx {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kRate = 48000.0f;

// The bass stem's settings.
EnhancerSettings stem_settings() {
  return {4.0f, 0.0f, 0.5f, 2400.0f, 12.0f, 1.0f, 0.0f, 750.0f, SaturationCurve::Tanh, Oversampling::Times4};
}

// Takes the settings by value because the constructor writes the sanitised values back through its
// argument; this also lets a temporary such as stem_settings() be passed.
HarmonicEnhancer make_enhancer(EnhancerSettings settings, float rate = kRate, std::size_t max_block = 1024) {
  return new_harmonic_enhancer(settings, rate, max_block);
}

// 5 kHz at 48 kHz: exactly 48 samples per period, so the sine and all of its
// harmonics and their aliases lie on multiples of 1 kHz.
std::vector<float> sine_5k(std::size_t n, double amplitude) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Reducing i modulo 48 makes sample 48 equal sample 0 bit for bit, so phase rounding does not
    // grow with length. The 48 samples hold five cycles, which puts the tone in bin 5 of
    // amplitude_at_khz.
    v[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * static_cast<double>(i % 48) * 5.0 / 48.0));
  }
  return v;
}

// The last block is cut to what remains: 9600 samples in blocks of 256 give 37 full blocks and one
// of 128. A block of 0 would never advance, so callers must pass at least 1.
void process_in_blocks(HarmonicEnhancer& e, std::span<float> signal, std::size_t block) {
  for (std::size_t start = 0; start < signal.size(); start += block) {
    process_harmonic_enhancer(e, signal.subspan(start, std::min(block, signal.size() - start)));
  }
}

TEST(HarmonicEnhancer, SettingsAreSanitisedIntoTheCallersRecord) {
  struct Case {
    const char* name;
    float rate;
    EnhancerSettings given;
    EnhancerSettings want;
  };
  const EnhancerSettings d;
  EnhancerSettings tone_high = d;
  tone_high.tone_frequency = 30000.0f;
  EnhancerSettings tone_high_want = d;
  tone_high_want.tone_frequency = 21600.0f;
  EnhancerSettings presence_high = d;
  presence_high.presence_frequency = 20000.0f;
  EnhancerSettings presence_high_want = d;
  // At four times 48 kHz, 0.45 of the rate is 86400, so the fixed ceiling of 8000 decides here.
  presence_high_want.presence_frequency = 8000.0f;
  EnhancerSettings presence_low_rate = presence_high;
  // Without oversampling the limit is taken from 8 kHz itself. At four times that rate it would be
  // 14400, and the fixed 8000 would win again.
  presence_low_rate.oversampling = Oversampling::Off;
  EnhancerSettings presence_low_rate_want = presence_low_rate;
  presence_low_rate_want.presence_frequency = 3600.0f;  // 0.45 x 8000
  const EnhancerSettings all_nan{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, SaturationCurve::Soft,
                                 Oversampling::Times2};
  EnhancerSettings all_nan_want = d;
  all_nan_want.curve = SaturationCurve::Soft;
  all_nan_want.oversampling = Oversampling::Times2;
  const EnhancerSettings outside{100, 1, 2, 10, 30, 5, 20, 50, static_cast<SaturationCurve>(9),
                                 static_cast<Oversampling>(5)};
  const EnhancerSettings outside_want{60, 0.5f, 1, 200, 24, 4, 12, 100, SaturationCurve::Cubic,
                                      Oversampling::Times4};
  const Case cases[] = {
      {"tone_30000_at_48k", kRate, tone_high, tone_high_want},
      {"presence_20000_at_4x", kRate, presence_high, presence_high_want},
      {"presence_at_8k_input_rate", 8000.0f, presence_low_rate, presence_low_rate_want},
      {"all_nan_defaults", kRate, all_nan, all_nan_want},
      {"outside_every_range", kRate, outside, outside_want},
  };
  for (const Case& c : cases) {
    EnhancerSettings s = c.given;
    const HarmonicEnhancer e = new_harmonic_enhancer(s, c.rate);
    EXPECT_EQ(s, c.want) << c.name;
    EXPECT_EQ(e.settings, c.want) << c.name;
    EXPECT_EQ(e.saturator.factor, c.want.oversampling) << c.name;
  }
}

TEST(HarmonicEnhancer, RateIsRaisedToAtLeast8000) {
  struct Case {
    float given;
    float want;
  };
  for (const Case c : {Case{4000.0f, 8000.0f}, Case{kNaN, 48000.0f}, Case{-kInf, 48000.0f}, Case{96000.0f, 96000.0f}}) {
    const HarmonicEnhancer e = make_enhancer(stem_settings(), c.given);
    EXPECT_EQ(e.sample_rate, c.want) << c.given;
    // 62.8318558 is 2 pi x 10 Hz, and the coefficient has to use the corrected rate: a given 4000
    // yields 1 - 62.83 / 8000, about 0.99215.
    EXPECT_FLOAT_EQ(e.dc_coefficient, 1.0f - 62.8318558f / c.want) << c.given;
  }
}

TEST(HarmonicEnhancer, StartsAtItsTargetsAndGlidesToNewOnes) {
  EnhancerSettings s;  // drive 12 dB
  HarmonicEnhancer e = new_harmonic_enhancer(s, kRate);
  const float drive_12 = std::pow(10.0f, 12.0f / 20.0f);
  EXPECT_EQ(e.drive_ramp.current, drive_12);
  EXPECT_EQ(e.output_ramp.current, 1.0f);
  EXPECT_EQ(e.brightness_ramp.current, 0.5f);

  s.drive_db = 0.0f;
  s.brightness = 1.0f;
  configure_harmonic_enhancer(e, s);
  EXPECT_EQ(e.drive_ramp.current, drive_12);  // not at once
  // One time constant: 8 ms, 384 samples at 48 kHz.
  std::vector<float> silence(384, 0.0f);
  process_harmonic_enhancer(e, silence);
  // 1/e of the distance remains: 1 + 2.981 x 0.3679, about 2.097.
  EXPECT_NEAR(e.drive_ramp.current, 1.0f + (drive_12 - 1.0f) * std::exp(-1.0f), 1e-3f);
  // The tilt takes 20 ms, glided per block.
  EXPECT_NEAR(e.brightness_ramp.current, 1.0f - 0.5f * std::exp(-384.0f / 960.0f), 1e-4f);
}

TEST(HarmonicEnhancer, AChangeOfCurveOrOversamplingClearsOnlyWhatItMustHold) {
  EnhancerSettings s = stem_settings();
  HarmonicEnhancer e = make_enhancer(s);
  std::vector<float> x = sine_5k(500, 0.5);
  process_harmonic_enhancer(e, x);
  // Without this, the later comparisons with an empty CurveMemory would prove nothing.
  ASSERT_NE(e.curve_memory, CurveMemory{});
  const auto rings = e.saturator.decimator_history;

  EnhancerSettings same = s;
  same.drive_db = 6.0f;
  configure_harmonic_enhancer(e, same);
  EXPECT_NE(e.curve_memory, CurveMemory{});
  EXPECT_EQ(e.saturator.decimator_history, rings);

  // A new curve starts with empty memory, while the rings and the DC blocker hold audio that is
  // already shaped and carry on.
  EnhancerSettings other_curve = same;
  other_curve.curve = SaturationCurve::Tape;
  configure_harmonic_enhancer(e, other_curve);
  EXPECT_EQ(e.curve_memory, CurveMemory{});
  EXPECT_EQ(e.saturator.decimator_history, rings);
  EXPECT_NE(e.dc_y1, 0.0f);

  // A new factor also restarts the decimator rings from zero, and the presence filter is designed
  // again for 2 x 48000 = 96000 Hz.
  EnhancerSettings other_factor = other_curve;
  other_factor.oversampling = Oversampling::Times2;
  configure_harmonic_enhancer(e, other_factor);
  EXPECT_EQ(e.saturator.factor, Oversampling::Times2);
  EXPECT_EQ(e.saturator.decimator_history, decltype(rings){});
  // The presence filter follows the oversampled rate.
  EXPECT_EQ(e.presence_coefficients, narrow_biquad(fft::design_peaking_eq(750.0, 0.0, 96000.0, 0.9)));
}

TEST(HarmonicEnhancer, BiasedCurvesOnSilenceEndSilent) {
  for (SaturationCurve curve : {SaturationCurve::Tanh, SaturationCurve::Asymmetric, SaturationCurve::Exponential}) {
    EnhancerSettings s = stem_settings();
    s.curve = curve;
    s.asymmetry = 0.3f;
    HarmonicEnhancer e = make_enhancer(s);
    // Two seconds is about 125 time constants of a 10 Hz blocker (roughly 16 ms each), so the
    // start-up step has died away and the last sample shows the resting level.
    std::vector<float> silence(96000, 0.0f);
    process_in_blocks(e, silence, 1024);
    // The Asymmetric curve leaves a constant, which the 10 Hz DC blocker takes out.
    EXPECT_LT(std::fabs(silence.back()), 1e-4f) << static_cast<int>(curve);
  }
}

TEST(HarmonicEnhancer, NonFiniteSamplesNeverReachTheOutputAndTheSineComesBack) {
  struct Case {
    const char* name;
    Oversampling factor;
  };
  for (const Case c : {Case{"off", Oversampling::Off}, Case{"2x", Oversampling::Times2}, Case{"4x", Oversampling::Times4}}) {
    EnhancerSettings s = stem_settings();
    s.oversampling = c.factor;
    HarmonicEnhancer clean = make_enhancer(s);
    HarmonicEnhancer hit = make_enhancer(s);
    std::vector<float> reference = sine_5k(9600, 0.5);
    std::vector<float> damaged = reference;
    damaged[3000] = kNaN;
    damaged[6000] = kInf;
    process_in_blocks(clean, reference, 256);
    process_in_blocks(hit, damaged, 256);
    for (std::size_t i = 0; i < damaged.size(); ++i) ASSERT_TRUE(std::isfinite(damaged[i])) << c.name << " " << i;
    for (std::size_t at : {3000u, 6000u}) {
      // The 200 samples after a hit are left for recovery and need only be finite. The first
      // window ends at 4999, before the second hit at 6000.
      for (std::size_t i = at + 200; i < at + 2000; ++i) {
        ASSERT_NEAR(damaged[i], reference[i], 0.01f) << c.name << " " << i;
      }
    }
  }
}

TEST(HarmonicEnhancer, ABlownUpShelfRestartsFromSilence) {
  HarmonicEnhancer e = make_enhancer(stem_settings());
  e.shelf_state.y1 = kInf;
  // The input is finite, so the infinity planted in y1 is what triggers the restart. The sample
  // that meets it comes out as 0, not 0.1.
  float x = 0.1f;
  process_harmonic_enhancer(e, std::span<float>(&x, 1));
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(e.shelf_state, FloatBiquadState{});
}

// Amplitude of the output at k kHz over whole periods of the 5 kHz sine.
double amplitude_at_khz(std::span<const float> x, int k) {
  std::complex<double> sum = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * k * static_cast<double>(i % 48) / 48.0);
  }
  return (k == 0 || k == 24 ? 1.0 : 2.0) * std::abs(sum) / static_cast<double>(x.size());
}

struct Alias {
  double db = 0.0;  // below the fundamental
  int khz = 0;
};

// The strongest component that is not the fundamental or its one odd
// harmonic below Nyquist (15 kHz). Every alias of an odd harmonic lands on
// an odd kHz; the 0 Hz bin holds the single-precision DC blocker's own
// rounding noise, about -105 dB, and counts too.
Alias worst_alias(Oversampling factor) {
  EnhancerSettings s;  // drive 12 dB
  s.curve = SaturationCurve::Tanh;
  s.oversampling = factor;
  HarmonicEnhancer e = make_enhancer(s);
  std::vector<float> x = sine_5k(48000, 0.9);
  process_in_blocks(e, x, 1024);
  // Measures the last 9600 of 48000 samples, 200 repeats of the 48-sample pattern, which gives
  // ramps, filters and DC blocker 0.8 s to settle first.
  const std::span<const float> tail = std::span<const float>(x).last(48 * 200);
  const double fundamental = amplitude_at_khz(tail, 5);
  Alias worst{-400.0, 0};
  for (int k = 0; k <= 24; ++k) {
    // Without oversampling the fifth harmonic, 25 kHz, folds back to 23 kHz, one of the bins that
    // stay in the search.
    if (k == 5 || k == 15) continue;
    const double db = 20.0 * std::log10(amplitude_at_khz(tail, k) / fundamental);
    if (db > worst.db) worst = {db, k};
  }
  return worst;
}

TEST(HarmonicEnhancer, OversamplingKeepsAliasesOfA5kHzSineFarDown) {
  const Alias off = worst_alias(Oversampling::Off);
  const Alias twice = worst_alias(Oversampling::Times2);
  const Alias four = worst_alias(Oversampling::Times4);
  std::printf("worst non-harmonic component: 1x %.1f dB at %d kHz, 2x %.1f dB at %d kHz, 4x %.1f dB at %d kHz\n",
              off.db, off.khz, twice.db, twice.khz, four.db, four.khz);
  EXPECT_LT(four.db, -90.0);
  EXPECT_LT(twice.db, -60.0);
  // A bound relative to the plain path: were that at -40 dB, two times would have to stay below
  // -70, tighter than the fixed -60.
  EXPECT_LT(twice.db, off.db - 30.0);
}

TEST(HarmonicEnhancer, SteadyStateNeverAllocatesUpToThePreparedBlock) {
  for (Oversampling factor : {Oversampling::Off, Oversampling::Times2, Oversampling::Times4}) {
    EnhancerSettings s = stem_settings();
    s.oversampling = factor;
    HarmonicEnhancer e = make_enhancer(s, kRate, 2048);
    std::vector<float> block = sine_5k(2048, 0.7);
    // Run once before counting starts, so that anything allocated by a first call is left out.
    process_harmonic_enhancer(e, block);
    test::AllocationCounter counter;
    for (int round = 0; round < 10; ++round) {
      process_harmonic_enhancer(e, block);
      process_harmonic_enhancer(e, std::span<float>(block).first(333));
      // Drive alternates between 8 and 4 dB, so each configure call brings a real change while
      // curve and factor stay the same.
      s.drive_db = round % 2 ? 4.0f : 8.0f;
      configure_harmonic_enhancer(e, s);
    }
    EXPECT_EQ(counter.allocations(), 0u) << static_cast<int>(factor);
    EXPECT_EQ(counter.frees(), 0u) << static_cast<int>(factor);
  }
}

TEST(HarmonicEnhancer, ResetMatchesANewEnhancer) {
  EnhancerSettings s = stem_settings();
  s.curve = SaturationCurve::FilteredTanh;
  // FilteredTanh with a 6 dB presence gain brings the presence filter into play, so leftovers in
  // its state could show after the reset.
  s.presence_gain_db = 6.0f;
  HarmonicEnhancer used = make_enhancer(s);
  HarmonicEnhancer fresh = make_enhancer(s);
  std::vector<float> x = sine_5k(3000, 0.8);
  process_in_blocks(used, x, 512);
  reset_harmonic_enhancer(used);
  std::vector<float> a = sine_5k(3000, 0.8);
  std::vector<float> b = a;
  process_in_blocks(used, a, 512);
  process_in_blocks(fresh, b, 512);
  EXPECT_EQ(a, b);
  EXPECT_EQ(used.settings, fresh.settings);
}

TEST(HarmonicEnhancer, EmptyBlockDoesNothing) {
  HarmonicEnhancer e = make_enhancer(stem_settings());
  const float before = e.brightness_ramp.current;
  process_harmonic_enhancer(e, {});
  EXPECT_EQ(e.brightness_ramp.current, before);
}

}  // namespace
}  // namespace mln::fx
