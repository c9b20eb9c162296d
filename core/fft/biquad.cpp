/*
 * Designs second-order audio filters and runs chains of peaking stages over single samples. Each
 * design clamps its inputs, computes cosine, alpha and amplitude once, and scales the result so
 * that the leading feedback coefficient is 1. Filter objects take a second route with tighter
 * limits: settings are sanitised, designed, and stored beside the coefficients, so that an update
 * can tell whether anything changed. Chains skip that route, and their stages hold
 * single-precision coefficients and their own sample history.
 */
#include "core/fft/biquad.hpp"

#include <algorithm>
#include <cmath>

namespace mln::fft {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The design inputs after the domain clamps.
struct Domain {
  double cos_w0;
  double alpha;
  double a;  // 10^(gain / 40)
};

bool finite(double v) noexcept { return std::isfinite(v); }

Domain domain(double frequency_hz, double gain_db, double sample_rate, double q) noexcept {
  // The floor of 1 keeps the division below away from zero.
  const double rate = std::max(sample_rate, 1.0);
  // Staying under half the rate keeps w0 between 0 and pi, so its sine, and with it alpha, is
  // positive.
  const double f = std::clamp(frequency_hz, std::max(1e-6 * rate, 1e-4), 0.499 * rate);
  const double qq = std::clamp(q, 1e-4, 1e4);
  const double gain = std::clamp(gain_db, -120.0, 120.0);
  const double w0 = kTwoPi * f / rate;
  return {.cos_w0 = std::cos(w0), .alpha = std::sin(w0) / (2.0 * qq), .a = std::pow(10.0, gain / 40.0)};
}

// Dividing by a0 lets the filter loop do without it. For clamped inputs each design's a0 is
// positive, as alpha and a are.
BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1,
                              double a2) noexcept {
  return {.b0 = b0 / a0, .b1 = b1 / a0, .b2 = b2 / a0, .a1 = a1 / a0, .a2 = a2 / a0};
}

}  // namespace

BiquadCoefficients design_peaking_eq(double frequency_hz, double gain_db, double sample_rate,
                                     double q) noexcept {
  // Tested before the clamps because std::clamp lets NaN through.
  if (!finite(frequency_hz) || !finite(sample_rate) || !finite(q) || !finite(gain_db)) {
    return BiquadCoefficients::pass_through();
  }
  const auto [c, alpha, a] = domain(frequency_hz, gain_db, sample_rate, q);
  // The gain at the centre is a squared. At a quarter of the rate with q 1 and 40 dB, c is 0,
  // alpha 0.5 and a 10, so b0 = 6, b2 = -4, a0 = 1.05 and a2 = 0.95 before scaling; the centre
  // gain is 10 / 0.1 = 100, which is 40 dB.
  return normalised(1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c,
                    1.0 - alpha / a);
}

BiquadCoefficients design_low_shelf(double frequency_hz, double gain_db, double sample_rate,
                                    double q) noexcept {
  if (!finite(frequency_hz) || !finite(sample_rate) || !finite(q) || !finite(gain_db)) {
    return BiquadCoefficients::pass_through();
  }
  const auto [c, alpha, a] = domain(frequency_hz, gain_db, sample_rate, q);
  const double s = 2.0 * std::sqrt(a) * alpha;
  // At zero frequency the coefficient sums are 4a²(1 - c) over 4(1 - c), the full gain a²; at half
  // the rate the gain is 1.
  return normalised(a * ((a + 1.0) - (a - 1.0) * c + s), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
                    a * ((a + 1.0) - (a - 1.0) * c - s), (a + 1.0) + (a - 1.0) * c + s,
                    -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - s);
}

BiquadCoefficients design_high_shelf(double frequency_hz, double gain_db, double sample_rate,
                                     double q) noexcept {
  if (!finite(frequency_hz) || !finite(sample_rate) || !finite(q) || !finite(gain_db)) {
    return BiquadCoefficients::pass_through();
  }
  const auto [c, alpha, a] = domain(frequency_hz, gain_db, sample_rate, q);
  const double s = 2.0 * std::sqrt(a) * alpha;
  // The low shelf mirrored: gain 1 at zero frequency and a² at half the rate.
  return normalised(a * ((a + 1.0) + (a - 1.0) * c + s), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                    a * ((a + 1.0) + (a - 1.0) * c - s), (a + 1.0) - (a - 1.0) * c + s,
                    2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - s);
}

BiquadCoefficients design_low_pass(double frequency_hz, double sample_rate, double q) noexcept {
  if (!finite(frequency_hz) || !finite(sample_rate) || !finite(q)) {
    return BiquadCoefficients::pass_through();
  }
  const auto [c, alpha, a] = domain(frequency_hz, 0.0, sample_rate, q);
  (void)a;
  // The numerator sums to 2(1 - c), as does the denominator, so zero frequency passes at gain 1,
  // while half the rate is cancelled.
  return normalised((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

BiquadCoefficients design_high_pass(double frequency_hz, double sample_rate, double q) noexcept {
  if (!finite(frequency_hz) || !finite(sample_rate) || !finite(q)) {
    return BiquadCoefficients::pass_through();
  }
  const auto [c, alpha, a] = domain(frequency_hz, 0.0, sample_rate, q);
  (void)a;
  // The alternating signs cancel zero frequency and leave gain 1 at half the rate.
  return normalised((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c,
                    1.0 - alpha);
}

BiquadCoefficients design_biquad(const BiquadSpec& spec, double sample_rate) noexcept {
  switch (spec.kind) {
    case BiquadKind::Peaking:
      return design_peaking_eq(spec.frequency, spec.gain_db, sample_rate, spec.q);
    case BiquadKind::LowShelf:
      return design_low_shelf(spec.frequency, spec.gain_db, sample_rate, spec.q);
    case BiquadKind::HighShelf:
      return design_high_shelf(spec.frequency, spec.gain_db, sample_rate, spec.q);
    case BiquadKind::LowPass:
      return design_low_pass(spec.frequency, sample_rate, spec.q);
    case BiquadKind::HighPass:
      return design_high_pass(spec.frequency, sample_rate, spec.q);
  }
  // Reached only when kind holds a value outside the listed kinds.
  return BiquadCoefficients::pass_through();
}

namespace {

// The floor of 8000 also keeps the frequency limits in sanitised in order: 0.45 * 8000 = 3600 is
// well above 20.
double slot_rate(float sample_rate) noexcept {
  if (!std::isfinite(sample_rate)) return 48000.0;
  return std::clamp(static_cast<double>(sample_rate), 8000.0, 384000.0);
}

// Replaces non-finite settings before clamping, so the result is finite and can be compared with
// ==. At 44100 Hz the highest frequency is 19845.
BiquadSpec sanitised(const BiquadSpec& spec, double rate) noexcept {
  const double f = finite(spec.frequency) ? spec.frequency : 1000.0;
  const double g = finite(spec.gain_db) ? spec.gain_db : 0.0;
  const double q = finite(spec.q) ? spec.q : 0.707;
  return {.frequency = std::clamp(f, 20.0, 0.45 * rate),
          .gain_db = std::clamp(g, -24.0, 24.0),
          .q = std::clamp(q, 0.1, 24.0),
          .kind = spec.kind};
}

// Stores the cleaned settings, not the requested ones, since update_biquad_filter compares against
// them.
void design_into(BiquadFilter& filter, const BiquadSpec& clean) noexcept {
  filter.coefficients = design_biquad(clean, filter.sample_rate);
  filter.frequency = clean.frequency;
  filter.gain_db = clean.gain_db;
  filter.q = clean.q;
  filter.kind = clean.kind;
}

}  // namespace

BiquadFilter new_biquad_filter(const BiquadSpec& spec, float sample_rate) noexcept {
  BiquadFilter filter;
  // Set first: both the frequency limit and the design read the rate from here.
  filter.sample_rate = slot_rate(sample_rate);
  design_into(filter, sanitised(spec, filter.sample_rate));
  return filter;
}

void update_biquad_filter(BiquadFilter& filter, const BiquadSpec& spec) noexcept {
  const BiquadSpec clean = sanitised(spec, filter.sample_rate);
  // Requests that clean up to the same settings cost no redesign: gains of 30 and then 40 dB both
  // become 24.
  if (clean.frequency == filter.frequency && clean.gain_db == filter.gain_db &&
      clean.q == filter.q && clean.kind == filter.kind) {
    return;
  }
  design_into(filter, clean);
}

void push_peaking_stage(FilterChain& chain, float frequency_hz, float gain_db, float sample_rate,
                        float q) {
  // Designed in double precision and narrowed afterwards. Only the wider clamps in domain apply
  // here, so gains up to 120 dB are possible.
  const BiquadCoefficients c = design_peaking_eq(frequency_hz, gain_db, sample_rate, q);
  chain.stages.push_back(PeakingStage{.b0 = static_cast<float>(c.b0),
                                      .b1 = static_cast<float>(c.b1),
                                      .b2 = static_cast<float>(c.b2),
                                      .a1 = static_cast<float>(c.a1),
                                      .a2 = static_cast<float>(c.a2)});
}

// Each stage's output is the next one's input, so the stages run in the order they were pushed.
// With no stages the sample comes back unchanged.
float process_filter_chain(FilterChain& chain, float sample) noexcept {
  float x = sample;
  for (PeakingStage& s : chain.stages) {
    // Keeps a NaN or infinity out of the stage's history, where feedback would carry it into later
    // samples.
    if (!std::isfinite(x)) x = 0.0f;
    const float y = s.b0 * x + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
    if (!std::isfinite(y)) {
      // A blown-up stage starts again from silence rather than ringing NaN.
      s.x1 = s.x2 = s.y1 = s.y2 = 0.0f;
      x = 0.0f;
      continue;
    }
    // The older slots take their values before the newer ones are overwritten; swapped, both slots
    // would hold the same sample.
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    x = y;
  }
  return x;
}

}  // namespace mln::fft
