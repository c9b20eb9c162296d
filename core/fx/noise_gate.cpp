/*
 * Follows the input's peak level and turns it into a gain for the caller to apply. Configuring
 * converts decibels and milliseconds into linear levels, per-sample coefficients and sample
 * counts, so a step needs no powers or exponentials. Each step updates the envelope, decides
 * between open, holding and closed, and moves the gain towards that state's target.
 */
#include "core/fx/noise_gate.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"
#include "core/fx/parameter_range.hpp"

namespace mln::fx {
namespace {

// One-pole glide per sample for a time constant; 0 ms is instant.
float glide_coefficient(float ms, float rate) noexcept {
  if (ms == 0.0f) return 1.0f;
  return 1.0f - std::exp(-1.0f / (ms / 1000.0f * rate));
}

std::uint64_t samples_for(float ms, float rate) noexcept {
  return round_saturating<std::uint64_t>(ms / 1000.0f * rate);
}

}  // namespace

NoiseGate new_noise_gate(float sample_rate) noexcept {
  NoiseGate gate;
  // NaN is tested first because std::max would return it here: no ordering comparison with NaN is
  // true.
  gate.sample_rate = std::isnan(sample_rate) ? 1000.0f : std::max(sample_rate, 1000.0f);
  GateSettings defaults;
  configure_noise_gate(gate, defaults);
  return gate;
}

void configure_noise_gate(NoiseGate& gate, GateSettings& settings) noexcept {
  const GateSettings d;
  settings.threshold_db = sanitise_parameter(settings.threshold_db, d.threshold_db, -120.0f, 0.0f);
  settings.hysteresis_db = sanitise_parameter(settings.hysteresis_db, d.hysteresis_db, 0.0f, 24.0f);
  settings.attack_ms = sanitise_parameter(settings.attack_ms, d.attack_ms, 0.0f, 100.0f);
  settings.hold_ms = sanitise_parameter(settings.hold_ms, d.hold_ms, 0.0f, 2000.0f);
  settings.release_ms = sanitise_parameter(settings.release_ms, d.release_ms, 0.0f, 5000.0f);
  settings.range_db = sanitise_parameter(settings.range_db, d.range_db, 0.0f, gate_full_range_db);
  settings.detector_ms = sanitise_parameter(settings.detector_ms, d.detector_ms, 0.1f, 500.0f);

  const float rate = gate.sample_rate;
  gate.open_level = std::pow(10.0f, settings.threshold_db / 20.0f);
  // A threshold of -50 dB with 4 dB of hysteresis opens at about 0.00316 and closes below about
  // 0.0020.
  gate.close_level = std::pow(10.0f, (settings.threshold_db - settings.hysteresis_db) / 20.0f);
  if (settings.range_db >= gate_full_range_db) {
    gate.floor_gain = 0.0f;
    // 80 ms at 48000 Hz is 3840 samples, so each takes 1/3840 off the gain; the minimum of 1
    // avoids dividing by zero when the release is 0.
    gate.release_step =
        1.0f / static_cast<float>(std::max<std::uint64_t>(samples_for(settings.release_ms, rate), 1));
  } else {
    gate.floor_gain = std::pow(10.0f, -settings.range_db / 20.0f);
    gate.release_step = 0.0f;
  }
  gate.hold_samples = samples_for(settings.hold_ms, rate);
  gate.attack_coefficient = glide_coefficient(settings.attack_ms, rate);
  gate.release_coefficient = glide_coefficient(settings.release_ms, rate);
  gate.detector_coefficient = std::exp(-1.0f / (settings.detector_ms / 1000.0f * rate));
  gate.settings = settings;
}

float noise_gate_step(NoiseGate& gate, float sample) noexcept {
  const float level = std::isfinite(sample) ? std::fabs(sample) : 0.0f;
  // Louder input lifts the envelope at once, and only its fall is smoothed.
  gate.envelope = std::max(gate.envelope * gate.detector_coefficient, level);

  float target = gate.floor_gain;
  if (gate.envelope >= gate.open_level || (gate.open && gate.envelope >= gate.close_level)) {
    gate.open = true;
    gate.hold_counter = gate.hold_samples;
    target = 1.0f;
  } else {
    // While holding, the gate counts as closed: only the open level reopens it.
    gate.open = false;
    if (gate.hold_counter > 0) {
      // Each open sample refills the counter, so the countdown starts from the full hold when the
      // gate closes.
      --gate.hold_counter;
      target = 1.0f;
    }
  }

  // At full range the fade to silence is linear, so it ends after release_ms
  // instead of creeping towards 0 for ever. It applies only while falling to
  // the floor: an open gate must still rise with the attack glide.
  if (target == gate.floor_gain && gate.floor_gain == 0.0f && gate.gain > 0.0f) {
    gate.gain = std::max(gate.gain - gate.release_step, 0.0f);
  } else {
    const float c = target > gate.gain ? gate.attack_coefficient : gate.release_coefficient;
    // A coefficient of 1 lands on the target in one step.
    gate.gain += (target - gate.gain) * c;
  }
  return gate.gain;
}

// With gain 1 and the gate closed, silence after a reset fades out by the release setting instead
// of starting at the floor.
void reset_noise_gate(NoiseGate& gate) noexcept {
  gate.hold_counter = 0;
  gate.envelope = 0.0f;
  gate.gain = 1.0f;
  gate.open = false;
}

}  // namespace mln::fx
