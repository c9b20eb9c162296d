#pragma once
// The facts of one source recording, as the session document keeps them and
// the project saves them.

#include <cstdint>
#include <string>

#include "core/pcm/audio_buffer.hpp"

namespace mln::waveform {

struct AudioMetadata {
  std::string path = {};           // the source as the caller names it
  std::uint32_t sample_rate = 1;   // Hz, at least 1
  std::uint16_t channels = 0;      // the layout's count, capped at 65535
  std::uint64_t duration_ms = 0;
  std::uint64_t total_frames = 0;
  float peak_amplitude = 0.0f;     // largest |x| over finite samples

  friend bool operator==(const AudioMetadata&, const AudioMetadata&) = default;
};

// A buffer of rate 0 is measured as if its rate were 1 Hz. Never fails.
AudioMetadata audio_metadata_from_buffer(std::string path, const pcm::AudioBuffer& buffer);

}  // namespace mln::waveform
