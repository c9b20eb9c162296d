/*
 * Turns a PlaybackError into text: message() words each kind from its text, its number or both,
 * and playback_error_text gives device and stream errors their own wording while passing the other
 * kinds on to message().
 */
#include "core/playback/playback_error.hpp"

#include <fmt/format.h>

namespace mln::playback {

std::string PlaybackError::message() const {
  switch (kind) {
    case Kind::Device: return fmt::format("audio device error: {}", text);
    case Kind::Stream: return fmt::format("audio stream error: {}", text);
    case Kind::StartTimeout: return fmt::format("audio stream start timed out after {} ms", number);
    case Kind::InvalidInput: return fmt::format("invalid input: {}", text);
    case Kind::Io: return fmt::format("io error: {}", text);
    case Kind::UnsupportedChannelLayout: return fmt::format("unsupported channel layout: {}", text);
    case Kind::UnsupportedSampleRate: return fmt::format("unsupported sample rate: {}", number);
    case Kind::Resample: return fmt::format("resample failed: {}", text);
    case Kind::AllocationFailed:
      return fmt::format("audio allocation failed for {} ({} bytes requested)", text, number);
    case Kind::BackendUnavailable: return fmt::format("backend unavailable: {}", text);
  }
  // Reached only when kind holds a value outside the enumerators. The switch has no default, so a
  // compiler can warn when a new kind is added without its wording.
  return text;
}

std::string playback_error_text(const PlaybackError& error) {
  switch (error.kind) {
    case PlaybackError::Kind::Device: return fmt::format("Audio output device error: {}", error.text);
    case PlaybackError::Kind::Stream: return fmt::format("Audio output stream error: {}", error.text);
    default: return error.message();
  }
}

}  // namespace mln::playback
