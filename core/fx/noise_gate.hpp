#pragma once
// A noise gate with hysteresis, hold, attack/release glides and a floor.
//
// The gate opens when the peak envelope reaches the open level and stays open
// while it is at least the close level. Once it falls below, the gain is held
// at the open target for the hold time and then glides to the floor. At the
// full range of 120 dB the floor is silence, and the glide becomes a linear
// fade of exactly `release_ms`, so a closed gate really reaches 0.
//
// Lifecycle: new_noise_gate prepares (no buffers are needed), configure may be
// called at any time without a click, noise_gate_step runs per sample,
// reset_noise_gate returns to the state just after construction.

#include <cstdint>

namespace mln::fx {

// The caller's record. configure_noise_gate writes the sanitised values back:
// a non-finite value takes its default, any other is clamped to its range.
struct GateSettings {
  float threshold_db = -50.0f;  // opening level, -120 ..= 0 dBFS
  float hysteresis_db = 4.0f;   // closes this far below the threshold, 0 ..= 24
  float attack_ms = 1.0f;       // gain rise time constant, 0 ..= 100; 0 = instant
  float hold_ms = 20.0f;        // 0 ..= 2000
  float release_ms = 80.0f;     // gain fall time constant (fade length at full range), 0 ..= 5000
  float range_db = 80.0f;       // attenuation when closed, 0 ..= 120; 120 = silence
  float detector_ms = 15.0f;    // decay time constant of the peak envelope, 0.1 ..= 500

  friend bool operator==(const GateSettings&, const GateSettings&) = default;
};

// Range at which the floor becomes silence and the release a linear fade.
inline constexpr float gate_full_range_db = 120.0f;

struct NoiseGate {
  std::uint64_t hold_counter = 0;  // samples of hold left
  std::uint64_t hold_samples = 0;  // hold_ms in samples, rounded
  float sample_rate = 48000.0f;    // at least 1000
  GateSettings settings;           // the sanitised settings in force
  float envelope = 0.0f;           // peak envelope of the input
  float gain = 1.0f;               // current linear gain
  float detector_coefficient = 0.0f;  // per-sample decay of the envelope
  float attack_coefficient = 1.0f;    // 1 = instant
  float release_coefficient = 1.0f;   // 1 = instant
  float open_level = 0.0f;            // linear
  float close_level = 0.0f;           // linear
  float floor_gain = 0.0f;            // gain when closed; 0 at full range
  float release_step = 0.0f;          // per-sample fall at full range, else 0
  bool open = false;
};

// A gate at max(sample_rate, 1000) Hz (NaN gives 1000), closed, gain 1,
// configured with the default GateSettings.
// Thread: any. Realtime-safe: yes.
NoiseGate new_noise_gate(float sample_rate) noexcept;

// Sanitises `settings` in place and derives every level, coefficient and
// length of the gate from them. The running state (gain, envelope, open flag,
// hold) is kept, so reconfiguring a running gate does not click.
// Thread: the gate's owner. Realtime-safe: yes.
void configure_noise_gate(NoiseGate& gate, GateSettings& settings) noexcept;

// Advances the gate by one input sample and returns the new gain, which the
// caller multiplies into that sample. A non-finite sample counts as silence.
// Thread: the gate's owner. Realtime-safe: yes.
float noise_gate_step(NoiseGate& gate, float sample) noexcept;

// Closed, gain 1, empty envelope and hold; settings and rate stay.
// Thread: the gate's owner. Realtime-safe: yes.
void reset_noise_gate(NoiseGate& gate) noexcept;

}  // namespace mln::fx
