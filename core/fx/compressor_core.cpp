/*
 * Computes the gain of a soft-knee compressor one stereo frame at a time, leaving it to the caller
 * to multiply the samples. Setup clamps the parameters and turns times into per-sample
 * coefficients at the core's rate. Each frame then goes from peak level to a target reduction in
 * dB, and gain_db glides towards it. The core carries the gain, hold counter and adaptive envelope
 * between frames, so frames must arrive in order.
 */
#include "core/fx/compressor_core.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "core/fx/parameter_range.hpp"

namespace mln::fx {

float compressor_time_coefficient(float ms, float rate) noexcept {
  // The floor of 1e-6 s keeps the divisor above zero. 10 ms at 48000 Hz is 480 samples, giving
  // about 0.0021 per sample.
  return 1.0f - std::exp(-1.0f / (std::max(ms / 1000.0f, 1e-6f) * rate));
}

CompressorParameters sanitise_compressor_parameters(const CompressorParameters& raw) noexcept {
  const CompressorParameters d;
  return {
      .threshold_db = sanitise_parameter(raw.threshold_db, d.threshold_db, -120.0f, 0.0f),
      .ratio = sanitise_parameter(raw.ratio, d.ratio, 1.0f, 100.0f),
      .attack_ms = sanitise_parameter(raw.attack_ms, d.attack_ms, 0.01f, 1000.0f),
      .release_ms = sanitise_parameter(raw.release_ms, d.release_ms, 1.0f, 5000.0f),
      .knee_db = sanitise_parameter(raw.knee_db, d.knee_db, 0.0f, 48.0f),
      .makeup_db = sanitise_parameter(raw.makeup_db, d.makeup_db, -24.0f, 48.0f),
  };
}

CompressorCore new_compressor_core(const CompressorParameters& parameters, float sample_rate) noexcept {
  CompressorCore core;
  // NaN needs its own branch because std::max would return it here. The rate must be set before
  // the parameters, whose coefficients depend on it.
  core.sample_rate = std::isnan(sample_rate) ? 1000.0f : std::max(sample_rate, 1000.0f);
  set_compressor_parameters(core, parameters);
  return core;
}

void set_compressor_parameters(CompressorCore& core, const CompressorParameters& raw) noexcept {
  const CompressorParameters p = sanitise_compressor_parameters(raw);
  core.parameters = p;
  core.envelope_coefficient = 1.0f - std::exp(-1.0f / (0.12f * core.sample_rate));
  core.attack_coefficient = compressor_time_coefficient(p.attack_ms, core.sample_rate);
  core.release_coefficient = compressor_time_coefficient(p.release_ms, core.sample_rate);
  core.slow_release_coefficient = compressor_time_coefficient(4.0f * p.release_ms, core.sample_rate);
  core.makeup_linear = std::pow(10.0f, p.makeup_db / 20.0f);
}

float compress_frame(CompressorCore& core, float left, float right) noexcept {
  assert(std::isfinite(left) && std::isfinite(right) && "callers sanitise their samples");
  const CompressorParameters& p = core.parameters;
  const float level = std::max(std::fabs(left), std::fabs(right));
  const float level_db = std::isinf(level) ? -120.0f : 20.0f * std::log10(std::max(level, 1e-6f));

  const float over = level_db - p.threshold_db;
  const float slope = 1.0f / p.ratio - 1.0f;
  float target = 0.0f;
  // The quadratic meets both straight parts without a step. With threshold -20, ratio 4 and knee
  // 6, a level of -20 dB gives -0.75 x 3² / 12 = -0.56 dB; at the upper knee edge it gives -2.25
  // dB, equal to slope x 3.
  if (p.knee_db > 0.0f && std::fabs(over) < p.knee_db / 2.0f) {
    const float into_knee = over + p.knee_db / 2.0f;
    target = slope * into_knee * into_knee / (2.0f * p.knee_db);
  } else if (over > 0.0f) {
    target = slope * over;
  }
  if (core.max_reduction_db > 0.0f) target = std::max(target, -core.max_reduction_db);

  if (core.adaptive_release > 0.0f) {
    // A target of -12 dB or deeper drives the envelope towards 1, so sustained heavy reduction
    // shifts the release towards the slow one.
    core.adaptive_envelope +=
        (std::clamp(target / -12.0f, 0.0f, 1.0f) - core.adaptive_envelope) * core.envelope_coefficient;
  } else {
    core.adaptive_envelope = 0.0f;
  }

  float coefficient;
  // Equality counts as attack, so a gain resting on its target keeps reloading the hold.
  if (target < 0.0f && core.gain_db >= target) {
    coefficient = core.attack_coefficient;
    core.hold_counter = core.hold_length;
  } else if (core.hold_counter > 0) {
    --core.hold_counter;
    // A zero coefficient freezes the gain while the hold runs down.
    coefficient = 0.0f;
  } else {
    coefficient = core.release_coefficient + core.adaptive_envelope * core.adaptive_release *
                                                 (core.slow_release_coefficient - core.release_coefficient);
  }
  core.gain_db += (target - core.gain_db) * coefficient;
  return std::pow(10.0f, core.gain_db / 20.0f) * core.makeup_linear;
}

}  // namespace mln::fx
