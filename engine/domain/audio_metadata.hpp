#pragma once
// Facts of one decoded source recording, as the session document holds them
// and the project document stores them.

#include <cstdint>
#include <string>

namespace mln::domain {

struct AudioMetadata {
  std::string path{};               // the source as the caller names it
  std::uint32_t sample_rate = 1;  // Hz, at least 1
  std::uint16_t channels = 0;
  std::uint64_t duration_ms = 0;
  std::uint64_t total_frames = 0;
  float peak_amplitude = 0.0f;  // largest absolute finite sample value

  friend bool operator==(const AudioMetadata&, const AudioMetadata&) = default;
};

}  // namespace mln::domain
