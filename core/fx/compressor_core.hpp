#pragma once
// The downward compressor with a soft knee shared by the track effect chain
// and the master bus: a level detector on the louder channel, a gain computer
// in dB and a one-pole gain glide with attack, release, an optional hold, an
// optional reduction limit and an optional program-dependent release.
//
// Not the bass stem's DynamicsProcessor: this one has no lookahead and no
// sidechain filter, and its callers own the enable and mix glides.

#include <cstdint>

namespace mln::fx {

// The six user values, in the units of the core.
struct CompressorParameters {
  float threshold_db = -20.0f;  // -120 ..= 0
  float ratio = 4.0f;           // 1 ..= 100
  float attack_ms = 10.0f;      // 0.01 ..= 1000
  float release_ms = 120.0f;    // 1 ..= 5000
  float knee_db = 6.0f;         // 0 ..= 48
  float makeup_db = 0.0f;       // -24 ..= 48

  friend bool operator==(const CompressorParameters&, const CompressorParameters&) = default;
};

struct CompressorCore {
  CompressorParameters parameters;  // sanitised, in force
  std::uint64_t hold_length = 0;    // samples held after an attack; 0 = none
  std::uint64_t hold_counter = 0;
  float max_reduction_db = 0.0f;    // 0 = unlimited
  float adaptive_release = 0.0f;    // weight of the slow release; 0 = off
  float adaptive_envelope = 0.0f;   // 0 ..= 1
  float envelope_coefficient = 0.0f;      // 120 ms glide of adaptive_envelope
  float slow_release_coefficient = 0.0f;  // release for 4 x release_ms
  float sample_rate = 48000.0f;           // at least 1000
  float attack_coefficient = 1.0f;
  float release_coefficient = 1.0f;
  float makeup_linear = 1.0f;
  float gain_db = 0.0f;  // current gain, 0 or negative
};

// Non-finite values take the default, others are clamped to their range.
// Thread: any. Realtime-safe: yes.
CompressorParameters sanitise_compressor_parameters(const CompressorParameters& raw) noexcept;

// A core at max(sample_rate, 1000) Hz (1000 when NaN) with the sanitised
// parameters; gain 0 dB, no hold, no limit, no adaptive release.
// Thread: any. Realtime-safe: yes.
CompressorCore new_compressor_core(const CompressorParameters& parameters, float sample_rate) noexcept;

// Takes new parameters (sanitised) and derives the coefficients again at the
// core's own rate. Gain, envelope and hold are left as they are, so a running
// compressor retunes without a jump.
// Thread: the core's owner. Realtime-safe: yes.
void set_compressor_parameters(CompressorCore& core, const CompressorParameters& raw) noexcept;

// One frame of the detector and gain glide; returns the linear gain to apply
// (makeup included). Every caller sanitises its samples first, so both must
// be finite.
// Thread: the core's owner. Realtime-safe: yes.
float compress_frame(CompressorCore& core, float left, float right) noexcept;

// 1 - exp(-1 / (max(ms / 1000, 1e-6) x rate)): the per-sample glide of a time
// constant in milliseconds.
// Thread: any. Realtime-safe: yes.
float compressor_time_coefficient(float ms, float rate) noexcept;

}  // namespace mln::fx
