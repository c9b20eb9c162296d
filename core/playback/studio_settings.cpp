/*
 * Bounds the values a controller sends and turns them into what the audio thread needs per frame:
 * filter coefficients, pan gains, a meter decay and compressor parameters. Both apply functions
 * sanitise before they design a filter or store a value, so callers may pass raw settings. The two
 * constructors store the sample rate and then apply default settings through the same path, since
 * the filter designs read the rate from the state. process_mix_strip only reads what
 * apply_strip_settings left in the strip and advances the filter states and meters.
 */
#include "core/playback/studio_settings.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/fft/biquad.hpp"
#include "core/fx/parameter_range.hpp"

namespace mln::playback {
namespace {

using fx::sanitise_parameter;

// The studio compressor's fixed timing and knee.
constexpr float kStudioAttackMs = 14.0f;
constexpr float kStudioReleaseMs = 110.0f;
constexpr float kStudioKneeDb = 5.0f;
constexpr float kMeterMs = 300.0f;

// The values go in by position, so their order must follow the parameter order of
// fx::CompressorParameters.
fx::CompressorParameters studio_compressor(const StudioSettings& s) noexcept {
  return {s.compressor_threshold, s.compressor_ratio, kStudioAttackMs,
          kStudioReleaseMs,       kStudioKneeDb,      s.compressor_makeup};
}

}  // namespace

StudioSettings sanitise_studio_settings(const StudioSettings& raw) noexcept {
  const StudioSettings d;
  // Starting from a copy carries flag, enabled and compressor_enabled through, as they have no
  // range to check.
  StudioSettings s = raw;
  s.reverb_mix = sanitise_parameter(raw.reverb_mix, d.reverb_mix, 0.0f, 0.6f);
  s.reverb_decay = sanitise_parameter(raw.reverb_decay, d.reverb_decay, 0.15f, 0.92f);
  s.reverb_damping = sanitise_parameter(raw.reverb_damping, d.reverb_damping, 0.1f, 0.95f);
  s.low_shelf_gain = sanitise_parameter(raw.low_shelf_gain, d.low_shelf_gain, -6.0f, 6.0f);
  s.mid_gain = sanitise_parameter(raw.mid_gain, d.mid_gain, -6.0f, 4.0f);
  s.high_shelf_gain = sanitise_parameter(raw.high_shelf_gain, d.high_shelf_gain, -6.0f, 6.0f);
  s.saturation = sanitise_parameter(raw.saturation, d.saturation, 0.0f, 1.0f);
  s.stereo_width = sanitise_parameter(raw.stereo_width, d.stereo_width, 0.5f, 1.6f);
  // Anything at or below 20 Hz means off; a low setting above it is raised.
  s.mono_below_hz = std::isfinite(raw.mono_below_hz) && raw.mono_below_hz > 20.0f
                        ? std::clamp(raw.mono_below_hz, 60.0f, 220.0f)
                        : 0.0f;
  s.compressor_threshold = sanitise_parameter(raw.compressor_threshold, d.compressor_threshold, -30.0f, -4.0f);
  s.compressor_ratio = sanitise_parameter(raw.compressor_ratio, d.compressor_ratio, 1.2f, 6.0f);
  s.compressor_makeup = sanitise_parameter(raw.compressor_makeup, d.compressor_makeup, -3.0f, 6.0f);
  // The lower bound also keeps the ceiling above zero, which the limiter relies on when it divides
  // by at least this value.
  s.output_ceiling = sanitise_parameter(raw.output_ceiling, d.output_ceiling, 0.5f, 0.99f);
  return s;
}

// A low cut below 20 Hz is switched off rather than raised: 10 gives 0, 20 stays 20 and 500 gives
// 260.
StripSettings sanitise_strip_settings(const StripSettings& raw) noexcept {
  return {
      .pan = sanitise_parameter(raw.pan, 0.0f, -1.0f, 1.0f),
      .low_cut_hz = std::isfinite(raw.low_cut_hz) && raw.low_cut_hz >= 20.0f ? std::min(raw.low_cut_hz, 260.0f)
                                                                              : 0.0f,
      .reverb_send = sanitise_parameter(raw.reverb_send, 0.0f, 0.0f, 1.0f),
  };
}

// std::clamp needs its lower bound not to exceed the upper, so the rate must be at least about
// 45.5 Hz. At 8000 Hz the limit is 3520 Hz, which pulls the 9500 Hz shelf down to that.
float clamp_studio_frequency(float frequency, float sample_rate) noexcept {
  return std::clamp(frequency, 20.0f, 0.44f * sample_rate);
}

StudioState new_studio_state(float sample_rate) {
  StudioState state;
  state.compressor = fx::new_compressor_core(studio_compressor(StudioSettings{}), sample_rate);
  state.reverb = fx::new_plate_reverb(sample_rate);
  state.sample_rate = sample_rate;
  // Must follow the sample rate assignment, or the filters would be designed for the struct's
  // 48000 Hz.
  apply_studio_settings(state, StudioSettings{});
  return state;
}

void apply_studio_settings(StudioState& state, const StudioSettings& raw) noexcept {
  const StudioSettings s = sanitise_studio_settings(raw);
  const float rate = state.sample_rate;
  state.low_shelf = fx::narrow_biquad(
      fft::design_low_shelf(clamp_studio_frequency(85.0f, rate), s.low_shelf_gain, rate, 0.707));
  state.mid_peak = fx::narrow_biquad(
      fft::design_peaking_eq(clamp_studio_frequency(320.0f, rate), s.mid_gain, rate, 0.95));
  state.high_shelf = fx::narrow_biquad(
      fft::design_high_shelf(clamp_studio_frequency(9500.0f, rate), s.high_shelf_gain, rate, 0.707));
  // After sanitising, the value is either 0 or at least 60, so this is a plain on/off test;
  // studio_master_chain makes the same one before it uses these coefficients.
  if (s.mono_below_hz >= 60.0f) {
    state.side_high_pass =
        fx::narrow_biquad(fft::design_high_pass(clamp_studio_frequency(s.mono_below_hz, rate), rate, 0.707));
  }
  state.reverb.decay = std::clamp(s.reverb_decay, 0.0f, 0.999f);
  fx::set_reverb_damping(state.reverb, s.reverb_damping);
  fx::set_compressor_parameters(state.compressor, studio_compressor(s));
  // The per-frame chain reads its switches, mix amounts and gain thresholds from this copy, so it
  // must hold the sanitised values and not the raw ones.
  state.settings = s;
}

MixStrip new_mix_strip(float sample_rate) noexcept {
  MixStrip strip;
  strip.sample_rate = sample_rate;
  // At 48000 Hz the time constant spans 14400 frames, giving exp(-1/14400), about 0.99993; a peak
  // left alone falls to about 37% after those frames.
  strip.meter_coefficient = std::exp(-1.0f / (kMeterMs / 1000.0f * sample_rate));
  apply_strip_settings(strip, StripSettings{});
  return strip;
}

void apply_strip_settings(MixStrip& strip, const StripSettings& raw) noexcept {
  const StripSettings s = sanitise_strip_settings(raw);
  if (s.low_cut_hz >= 20.0f) {
    const float f = std::min(s.low_cut_hz, 0.44f * strip.sample_rate);
    // The comparison is with the last designed cutoff, not the last requested one, so small moves
    // add up: from 100 Hz, 100.2 is skipped but 100.4 triggers a design. A new strip holds 0 here,
    // so its first low cut gets designed.
    if (std::fabs(f - strip.cutoff_in_use) > 0.25f) {
      strip.high_pass = fx::narrow_biquad(fft::design_high_pass(f, strip.sample_rate, 0.707));
      strip.cutoff_in_use = f;
    }
  }
  // Constant-power pan, the louder side capped so a hard pan cannot boost by
  // more than 1.18.
  const float a = (s.pan + 1.0f) * std::numbers::pi_v<float> / 4.0f;
  // Pan 0 gives an angle of pi/4 and a gain of 1 on both sides. Pan 0.5 gives about 0.54 on the
  // left, and 1.31 capped to 1.18 on the right.
  strip.left_gain = std::min(std::numbers::sqrt2_v<float> * std::cos(a), 1.18f);
  strip.right_gain = std::min(std::numbers::sqrt2_v<float> * std::sin(a), 1.18f);
  strip.pan = s.pan;
  strip.low_cut_hz = s.low_cut_hz;
  strip.reverb_send = s.reverb_send;
}

StripOutput process_mix_strip(MixStrip& strip, float left, float right) noexcept {
  // While the cut is off the filter states stand still, and they resume from there when it comes
  // back on.
  if (strip.low_cut_hz >= 20.0f) {
    left = fx::process_float_biquad(strip.high_pass, strip.left_state, left);
    right = fx::process_float_biquad(strip.high_pass, strip.right_state, right);
  }
  left *= strip.left_gain;
  right *= strip.right_gain;
  const float k = strip.meter_coefficient;
  // Peaks rise at once and fall by the factor k per frame, while the mean squares below are
  // running averages that weigh the new frame by 1 - k. Both measure the signal after low cut and
  // pan.
  strip.peak_left = std::max(std::fabs(left), strip.peak_left * k);
  strip.peak_right = std::max(std::fabs(right), strip.peak_right * k);
  strip.mean_square_left = left * left * (1.0f - k) + strip.mean_square_left * k;
  strip.mean_square_right = right * right * (1.0f - k) + strip.mean_square_right * k;
  // The send is taken after the pan gains, so it follows the strip's stereo position.
  return {{left, right}, {left * strip.reverb_send, right * strip.reverb_send}};
}

}  // namespace mln::playback
