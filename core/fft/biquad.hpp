#pragma once
// Second-order IIR filters after the RBJ Audio EQ Cookbook.
//
//   design_*            coefficient designs, double precision, divided by a0
//   BiquadFilter        a stereo filter slot that sanitises its parameters
//                       and designs again only when they change
//   FilterChain         a single-precision cascade of peaking stages
//
// Every filter here runs in direct form I:
//   y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2
//
// Nothing but push_peaking_stage allocates, locks or blocks.
// Thread: any (each slot or chain belongs to one user). Realtime-safe: yes,
// except push_peaking_stage.

#include <cstdint>
#include <vector>

namespace mln::fft {

struct BiquadCoefficients {
  double b0 = 1.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;

  static constexpr BiquadCoefficients pass_through() noexcept { return {}; }
  friend bool operator==(const BiquadCoefficients&, const BiquadCoefficients&) = default;
};

enum class BiquadKind : std::uint8_t { Peaking, LowShelf, HighShelf, LowPass, HighPass };

struct BiquadSpec {
  double frequency = 1000.0;  // Hz
  double gain_db = 0.0;       // ignored by LowPass and HighPass
  double q = 0.707;
  BiquadKind kind = BiquadKind::Peaking;

  friend bool operator==(const BiquadSpec&, const BiquadSpec&) = default;
};

// Inputs outside a design's domain are brought into it first: a non-finite
// rate, frequency, Q (or gain, for the three gain kinds) gives the
// pass-through; then rate >= 1, frequency in max(1e-6 rate, 1e-4) ..= 0.499
// rate, Q in 1e-4 ..= 1e4, gain in -120 ..= 120 dB. The shelves use the Q form
// of alpha. Gain 0 dB gives an exact identity peaking filter.
BiquadCoefficients design_peaking_eq(double frequency_hz, double gain_db, double sample_rate,
                                     double q) noexcept;
BiquadCoefficients design_low_shelf(double frequency_hz, double gain_db, double sample_rate,
                                    double q) noexcept;
BiquadCoefficients design_high_shelf(double frequency_hz, double gain_db, double sample_rate,
                                     double q) noexcept;
BiquadCoefficients design_low_pass(double frequency_hz, double sample_rate, double q) noexcept;
BiquadCoefficients design_high_pass(double frequency_hz, double sample_rate, double q) noexcept;

BiquadCoefficients design_biquad(const BiquadSpec& spec, double sample_rate) noexcept;

// The last two inputs and outputs of one channel.
struct BiquadState {
  double x1 = 0.0;
  double x2 = 0.0;
  double y1 = 0.0;
  double y2 = 0.0;

  friend bool operator==(const BiquadState&, const BiquadState&) = default;
};

// One sample through the coefficients in direct form I, double precision.
inline double run_biquad(const BiquadCoefficients& c, BiquadState& s, double x) noexcept {
  const double y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
  s.x2 = s.x1;
  s.x1 = x;
  s.y2 = s.y1;
  s.y1 = y;
  return y;
}

// One filter slot of an effect. Its users run each channel through the
// coefficients with the channel's state; the slot itself only designs.
struct BiquadFilter {
  BiquadState left;
  BiquadState right;
  double sample_rate = 48000.0;
  BiquadCoefficients coefficients;
  // The sanitised values the coefficients were designed from.
  double frequency = 1000.0;
  double gain_db = 0.0;
  double q = 0.707;
  BiquadKind kind = BiquadKind::Peaking;
};

// Rate: 48000 when not finite, else clamped to 8000 ..= 384000. The settings are
// sanitised: frequency 1000 when not finite, then 20 ..= 0.45 rate; gain 0
// when not finite, then -24 ..= 24 dB; Q 0.707 when not finite, then 0.1 ..=
// 24. State starts at zero.
BiquadFilter new_biquad_filter(const BiquadSpec& spec, float sample_rate) noexcept;

// Sanitises against the filter's own rate and designs again only when the
// sanitised values or the kind differ from those in force (so it may be
// called for every audio block). The state is left as it is.
void update_biquad_filter(BiquadFilter& filter, const BiquadSpec& spec) noexcept;

struct PeakingStage {
  float b0 = 1.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;
  float a1 = 0.0f;
  float a2 = 0.0f;
  float x1 = 0.0f;
  float x2 = 0.0f;
  float y1 = 0.0f;
  float y2 = 0.0f;
};

struct FilterChain {
  std::vector<PeakingStage> stages;  // run in order
};

// Appends a stage designed by design_peaking_eq in double precision and
// narrowed to single precision, with zero state. Realtime-safe: no (grows
// the chain).
void push_peaking_stage(FilterChain& chain, float frequency_hz, float gain_db, float sample_rate,
                        float q);

// Runs one sample through every stage. A non-finite input to a stage counts
// as 0; a stage whose output is not finite clears its state and passes 0 on.
// An empty chain returns the input.
float process_filter_chain(FilterChain& chain, float sample) noexcept;

}  // namespace mln::fft
