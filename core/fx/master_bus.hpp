#pragma once
// The renderer's optional last stage: a compressor that can be switched on
// and off, then a peak limiter with instant attack and a ceiling. Settings
// arrive between blocks; non-finite values take defaults, others are clamped.

#include <cstdint>

#include "core/fx/compressor_core.hpp"
#include "core/fx/stereo_frame.hpp"

namespace mln::fx {

// The settings message. The six compressor values are in the units of
// CompressorCore; `ceiling` is linear; `limiter_release` in ms.
struct MasterBusSettings {
  static constexpr std::uint32_t compressor_enabled = 1u << 0;

  std::uint32_t flags = 0;
  float threshold = -20.0f;
  float ratio = 4.0f;
  float attack = 10.0f;
  float release = 120.0f;
  float knee = 6.0f;
  float makeup = 0.0f;
  float ceiling = 0.95f;
  float limiter_release = 60.0f;
};

struct PeakLimiter {
  float sample_rate = 48000.0f;
  float ceiling = 0.95f;                  // 0.01 ..= 1
  float release_coefficient = 1.0f;       // for the release time
  float slow_release_coefficient = 1.0f;  // for 6 x the release time
  std::uint32_t hold_length = 0;          // samples held after an attack; 0 = none
  float adaptive_release = 0.0f;          // weight of the slow release; 0 = off
  float envelope_coefficient = 0.0f;      // glide of adaptive_envelope
  float adaptive_envelope = 0.0f;         // 0 ..= 1
  std::uint32_t hold_counter = 0;
  float gain = 1.0f;  // current linear gain, at most 1
};

struct MasterBus {
  bool compressor_active = false;
  CompressorCore compressor;
  PeakLimiter limiter;
  float sample_rate = 48000.0f;
};

// A bus at `sample_rate` (48000 when not finite or not positive): compressor
// off (default parameters), limiter at ceiling 0.95 with a 60 ms release, no
// hold, no adaptive release (its envelope glide set to 120 ms all the same),
// gain 1.
// Thread: any. Realtime-safe: yes.
MasterBus new_master_bus(float sample_rate) noexcept;

// Applies a settings message between blocks. Retuning an active compressor
// keeps its gain; switching it on starts it from 0 dB.
// Thread: audio. Realtime-safe: yes.
void update_master_bus(MasterBus& bus, const MasterBusSettings& settings) noexcept;

// One frame; non-finite samples count as 0. The result lies within
// +-ceiling.
// Thread: audio. Realtime-safe: yes.
StereoFrame process_master_bus(MasterBus& bus, float left, float right) noexcept;

// Limiter back to unity with no hold; an active compressor back to 0 dB.
// Thread: audio. Realtime-safe: yes.
void reset_master_bus(MasterBus& bus) noexcept;

}  // namespace mln::fx
