/*
 * Turns a device-layer error into its display text, reading only the field that its kind uses.
 */
#include "core/device/audio_core_error.hpp"

#include <fmt/format.h>

namespace mln::device {

std::string AudioCoreError::message() const {
  switch (kind) {
    case Kind::Device: return fmt::format("audio device error: {}", text);
    case Kind::Stream: return fmt::format("audio stream error: {}", text);
    case Kind::StartTimeout: return fmt::format("audio stream start timed out after {} ms", millis);
  }
  // Reached only when kind holds no named enumerator.
  return fmt::format("audio stream error: {}", text);
}

}  // namespace mln::device
