#pragma once
// The device layer's error: device and configuration choice, stream opening,
// and the output start's time-out.

#include <cstdint>
#include <string>

namespace mln::device {

struct AudioCoreError {
  enum class Kind : std::uint8_t {
    Device,        // "audio device error: {}"
    Stream,        // "audio stream error: {}"
    StartTimeout,  // "audio stream start timed out after {} ms"
  };

  Kind kind = Kind::Device;
  std::string text;          // Device, Stream
  std::uint64_t millis = 0;  // StartTimeout

  static AudioCoreError device(std::string t) { return {Kind::Device, std::move(t), 0}; }
  static AudioCoreError stream(std::string t) { return {Kind::Stream, std::move(t), 0}; }
  static AudioCoreError start_timeout(std::uint64_t ms) { return {Kind::StartTimeout, {}, ms}; }

  std::string message() const;

  friend bool operator==(const AudioCoreError&, const AudioCoreError&) = default;
};

inline std::string audio_core_error_display(const AudioCoreError& e) { return e.message(); }

}  // namespace mln::device
