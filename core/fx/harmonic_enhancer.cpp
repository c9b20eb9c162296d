/*
 * Shapes a mono block in place in three passes: drive gain, oversampled saturation, then DC
 * blocking, shelf and output gain together. Configuration writes only ramp targets and leaves the
 * current values to processing, so it belongs between blocks. Filter, curve and ramp state carries
 * over from block to block, which means a stream has to be fed in order.
 */
#include "core/fx/harmonic_enhancer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/fft/biquad.hpp"
#include "core/fx/parameter_range.hpp"

namespace mln::fx {
namespace {

constexpr float kPresenceQ = 0.9f;
constexpr float kShelfQ = 0.707f;
// 2 pi x 10 Hz: the DC blocker's corner.
constexpr float kDcCorner = 62.8318558f;

// One-pole coefficient of a time constant in samples (instant when tiny).
float ramp_coefficient(float time_constant_samples) noexcept {
  // A time constant of zero would divide by zero below; 1 makes the ramp land on its target in one
  // step.
  if (time_constant_samples <= 1.1920929e-7f) return 1.0f;
  return 1.0f - std::exp(-1.0f / time_constant_samples);
}

// base^m by squaring, in single precision.
float integer_power(float base, std::uint32_t m) noexcept {
  // Each set bit of m multiplies in the matching square: m = 5 is binary 101, so the result is
  // base x base^4, reached in three rounds.
  float result = 1.0f;
  while (m != 0) {
    if (m & 1u) result *= base;
    base *= base;
    m >>= 1;
  }
  return result;
}

FloatBiquadCoefficients identity_shelf(float rate) noexcept {
  return narrow_biquad(fft::design_high_shelf(2400.0, 0.0, rate, kShelfQ));
}

}  // namespace

HarmonicEnhancer new_harmonic_enhancer(EnhancerSettings& settings, float sample_rate, std::size_t max_block) {
  HarmonicEnhancer e;
  const float rate = std::isfinite(sample_rate) ? std::max(sample_rate, 8000.0f) : 48000.0f;
  e.sample_rate = rate;
  const float k8 = ramp_coefficient(0.008f * rate);
  const float k20 = ramp_coefficient(0.02f * rate);
  e.saturator = new_oversampled_saturator(settings.oversampling, max_block);
  e.presence_coefficients = narrow_biquad(fft::design_peaking_eq(750.0, 0.0, rate, kPresenceQ));
  e.shelf_coefficients = identity_shelf(rate);
  // At 48000 Hz this is about 0.9987, and at the 8000 Hz floor about 0.992. It stays below 1, so
  // the blocker's feedback decays.
  e.dc_coefficient = 1.0f - kDcCorner / rate;
  e.drive_ramp = {1.0f, 1.0f, k8};
  e.output_ramp = {1.0f, 1.0f, k8};
  e.brightness_ramp = {0.5f, 0.5f, k20};
  configure_harmonic_enhancer(e, settings);
  // Configuring has just set the targets; copying them to the current values keeps the first block
  // from fading in from the placeholder gains.
  for (ControlRamp* ramp : {&e.drive_ramp, &e.output_ramp, &e.brightness_ramp}) {
    if (std::isfinite(ramp->target)) ramp->current = ramp->target;
  }
  return e;
}

void configure_harmonic_enhancer(HarmonicEnhancer& e, EnhancerSettings& s) noexcept {
  const EnhancerSettings d;
  const float rate = e.sample_rate;
  s.curve = sanitise_curve(s.curve);
  s.oversampling = sanitise_oversampling(s.oversampling);
  // The factor is read after the oversampling value is sanitised, because the presence limit and
  // filter design below depend on it. At 8000 Hz with a factor of 1, that limit is 3600 Hz rather
  // than 8000.
  const float factor = static_cast<float>(oversampling_factor(s.oversampling));
  s.drive_db = sanitise_parameter(s.drive_db, d.drive_db, -24.0f, 60.0f);
  s.asymmetry = sanitise_parameter(s.asymmetry, d.asymmetry, -0.5f, 0.5f);
  s.brightness = sanitise_parameter(s.brightness, d.brightness, 0.0f, 1.0f);
  s.tone_frequency = sanitise_parameter(s.tone_frequency, d.tone_frequency, 200.0f, 0.45f * rate);
  s.tone_gain_db = sanitise_parameter(s.tone_gain_db, d.tone_gain_db, 0.0f, 24.0f);
  s.output_gain = sanitise_parameter(s.output_gain, d.output_gain, 0.0f, 4.0f);
  s.presence_gain_db = sanitise_parameter(s.presence_gain_db, d.presence_gain_db, -24.0f, 12.0f);
  s.presence_frequency = sanitise_parameter(s.presence_frequency, d.presence_frequency, 100.0f,
                                            std::min(0.45f * rate * factor, 8000.0f));

  // This compares with the settings still in force, so e.settings must be overwritten last. An
  // unchanged curve keeps its memory and the sound runs on unbroken.
  if (s.curve != e.settings.curve) e.curve_memory = {};
  if (s.oversampling != e.saturator.factor) {
    // The saturator's history belongs to the old rate, so it is cleared together with the switch.
    e.saturator.factor = s.oversampling;
    reset_oversampled_saturator(e.saturator);
  }
  // The presence filter runs inside the curve, at the oversampled rate.
  e.presence_coefficients =
      narrow_biquad(fft::design_peaking_eq(s.presence_frequency, s.presence_gain_db, rate * factor, kPresenceQ));
  e.drive_ramp.target = std::pow(10.0f, s.drive_db / 20.0f);
  e.output_ramp.target = s.output_gain;
  e.brightness_ramp.target = s.brightness;
  e.settings = s;
}

void process_harmonic_enhancer(HarmonicEnhancer& e, std::span<float> block) noexcept {
  const std::size_t n = block.size();
  if (n == 0) return;

  ControlRamp& drive = e.drive_ramp;
  for (float& x : block) {
    // The drive glides per sample, which avoids a gain step at a block boundary.
    drive.current += (drive.target - drive.current) * drive.coefficient;
    x *= drive.current;
  }

  CurveContext context{.curve = e.settings.curve,
                       .bias = e.settings.asymmetry,
                       .presence = e.presence_coefficients,
                       .memory = e.curve_memory};
  saturate_oversampled(e.saturator, block, context);

  // The tilt glides once per block, so the shelf is designed once per block.
  ControlRamp& bright = e.brightness_ramp;
  const auto m = static_cast<std::uint32_t>(std::min<std::size_t>(n, 0x7fffffff));
  // The closed form of n one-pole steps: the remaining distance shrinks by (1 - k)^n. At 48000 Hz
  // a block of 960 samples is one time constant and leaves about 37% of it, so the glide's speed
  // does not depend on the block size.
  bright.current = bright.target + (bright.current - bright.target) * integer_power(1.0f - bright.coefficient, m);
  // Brightness 0.75 with a tone gain of 12 gives +6 dB; 0.5 gives 0 dB.
  const float tilt_db = (bright.current - 0.5f) * 2.0f * e.settings.tone_gain_db;
  e.shelf_coefficients =
      narrow_biquad(fft::design_high_shelf(e.settings.tone_frequency, tilt_db, e.sample_rate, kShelfQ));

  ControlRamp& out = e.output_ramp;
  for (float& x : block) {
    // Subtracting the previous input removes a constant offset, while the feedback just below 1
    // preserves the audible range.
    float v = x - e.dc_x1 + e.dc_coefficient * e.dc_y1;
    if (std::isfinite(v)) {
      e.dc_x1 = x;
      e.dc_y1 = v;
    } else {
      // A non-finite sample would otherwise stay in the feedback state and
      // silence the rest of the stream.
      e.dc_x1 = 0.0f;
      e.dc_y1 = 0.0f;
      v = 0.0f;
    }
    // The shelf has its own guard: if its result is not finite, it clears its state and returns 0.
    const float y = process_float_biquad(e.shelf_coefficients, e.shelf_state, v);
    out.current += (out.target - out.current) * out.coefficient;
    x = out.current * y;
  }
}

void reset_harmonic_enhancer(HarmonicEnhancer& e) noexcept {
  reset_oversampled_saturator(e.saturator);
  e.curve_memory = {};
  e.shelf_state = {};
  // The 0 dB shelf is a resting value; the next non-empty block designs the shelf again from the
  // brightness before filtering with it.
  e.shelf_coefficients = identity_shelf(e.sample_rate);
  e.dc_x1 = 0.0f;
  e.dc_y1 = 0.0f;
  // With no glide left over, the next block starts at the configured gains and tilt.
  for (ControlRamp* ramp : {&e.drive_ramp, &e.output_ramp, &e.brightness_ramp}) ramp->current = ramp->target;
}

}  // namespace mln::fx
