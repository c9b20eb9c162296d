#pragma once
// Adds controlled harmonics to a mono signal. Per block:
//
//   drive (smoothed gain) -> oversampled waveshaper (curve + asymmetry bias)
//   -> 10 Hz DC blocker -> high-shelf brightness tilt -> output gain (smoothed)
//
// Gains glide with an 8 ms time constant and the tilt with 20 ms, so settings
// may change between blocks without a click; a new enhancer starts at its
// targets. A change of curve or oversampling clears only the memories that
// would be wrong.
//
// Lifecycle: new_harmonic_enhancer prepares (designs the filters, allocates
// the work buffers for blocks of up to max_block samples), process runs on
// spans and allocates nothing within that size, reset returns to the state
// just after construction.

#include <cstddef>
#include <span>

#include "core/fx/float_biquad.hpp"
#include "core/fx/oversampled_saturator.hpp"

namespace mln::fx {

// The caller's record; the sanitised values are written back into it: a
// non-finite value takes its default, any other is clamped to its range, and
// a byte outside an enumeration becomes its last member.
struct EnhancerSettings {
  float drive_db = 12.0f;         // input gain before the curve, -24 ..= 60 dB
  float asymmetry = 0.0f;         // bias before the curve (even harmonics), -0.5 ..= 0.5
  float brightness = 0.5f;        // shelf tilt: 0 = -tone_gain_db, 0.5 flat, 1 = +tone_gain_db
  float tone_frequency = 2400.0f;  // shelf corner, 200 ..= 0.45 x rate Hz
  float tone_gain_db = 12.0f;      // shelf gain at full tilt, 0 ..= 24 dB
  float output_gain = 1.0f;        // linear, 0 ..= 4
  float presence_gain_db = 0.0f;   // FilteredTanh's peaking filter, -24 ..= 12 dB
  float presence_frequency = 750.0f;  // its centre, 100 ..= min(0.45 x rate x factor, 8000) Hz
  // These two have no neutral value; the defaults are the bass stem's choice.
  SaturationCurve curve = SaturationCurve::Tanh;
  Oversampling oversampling = Oversampling::Times4;

  friend bool operator==(const EnhancerSettings&, const EnhancerSettings&) = default;
};

// A one-pole glide of a control value.
struct ControlRamp {
  float current = 1.0f;
  float target = 1.0f;
  float coefficient = 1.0f;  // per sample
};

inline constexpr std::size_t enhancer_default_max_block = 1024;

struct HarmonicEnhancer {
  OversampledSaturator saturator;
  CurveMemory curve_memory;
  FloatBiquadState shelf_state;
  EnhancerSettings settings;  // the sanitised settings in force
  float sample_rate = 48000.0f;
  ControlRamp drive_ramp;       // linear drive, 8 ms
  ControlRamp output_ramp;      // linear output gain, 8 ms
  ControlRamp brightness_ramp;  // tilt 0 ..= 1, 20 ms, glided once per block
  FloatBiquadCoefficients presence_coefficients;  // at sample_rate x factor
  FloatBiquadCoefficients shelf_coefficients;     // redesigned every block
  float dc_coefficient = 0.0f;
  float dc_x1 = 0.0f;
  float dc_y1 = 0.0f;
};

// An enhancer at max(sample_rate, 8000) Hz (48000 when not finite), configured
// with `settings` (sanitised in place), its ramps at their targets.
// Thread: any. Realtime-safe: no.
HarmonicEnhancer new_harmonic_enhancer(EnhancerSettings& settings, float sample_rate,
                                       std::size_t max_block = enhancer_default_max_block);

// Applies new settings (sanitised in place) between blocks; gains and tilt
// then glide to them.
// Thread: the enhancer's owner. Realtime-safe: yes.
void configure_harmonic_enhancer(HarmonicEnhancer& enhancer, EnhancerSettings& settings) noexcept;

// Processes a mono block in place; an empty block does nothing. Non-finite
// samples never reach the output: the DC blocker and the shelf restart from
// silence instead.
// Thread: the enhancer's owner. Realtime-safe: yes for blocks up to the
// prepared size (a longer block grows the work buffers once).
void process_harmonic_enhancer(HarmonicEnhancer& enhancer, std::span<float> block) noexcept;

// Clears every filter and curve memory and puts the ramps at their targets;
// settings and work buffers stay.
// Thread: the enhancer's owner. Realtime-safe: yes.
void reset_harmonic_enhancer(HarmonicEnhancer& enhancer) noexcept;

}  // namespace mln::fx
