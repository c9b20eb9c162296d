#pragma once
// The error of playback: opening the output, building tracks and cues.

#include <cstdint>
#include <string>
#include <system_error>

namespace mln::playback {

struct PlaybackError {
  enum class Kind : std::uint8_t {
    Device,                    // "audio device error: {}"
    Stream,                    // "audio stream error: {}"
    StartTimeout,              // "audio stream start timed out after {} ms"
    InvalidInput,              // "invalid input: {}"
    Io,                        // "io error: {}"
    UnsupportedChannelLayout,  // "unsupported channel layout: {}"
    UnsupportedSampleRate,     // "unsupported sample rate: {}"
    Resample,                  // "resample failed: {}"
    AllocationFailed,          // "audio allocation failed for {} ({} bytes requested)"
    BackendUnavailable,        // "backend unavailable: {}"
  };

  Kind kind = Kind::Stream;
  std::string text;          // the text payload (Io: the system error's text)
  std::uint64_t number = 0;  // StartTimeout: ms; UnsupportedSampleRate: Hz; AllocationFailed: bytes

  static PlaybackError device(std::string t) { return {Kind::Device, std::move(t), 0}; }
  static PlaybackError stream(std::string t) { return {Kind::Stream, std::move(t), 0}; }
  static PlaybackError start_timeout(std::uint64_t ms) { return {Kind::StartTimeout, {}, ms}; }
  static PlaybackError invalid_input(std::string t) { return {Kind::InvalidInput, std::move(t), 0}; }
  static PlaybackError io(const std::error_code& e) { return {Kind::Io, e.message(), 0}; }
  static PlaybackError unsupported_channel_layout(std::string t) {
    return {Kind::UnsupportedChannelLayout, std::move(t), 0};
  }
  static PlaybackError unsupported_sample_rate(std::uint32_t hz) {
    return {Kind::UnsupportedSampleRate, {}, hz};
  }
  static PlaybackError resample(std::string t) { return {Kind::Resample, std::move(t), 0}; }
  static PlaybackError allocation_failed(std::string what, std::uint64_t bytes) {
    return {Kind::AllocationFailed, std::move(what), bytes};
  }
  static PlaybackError backend_unavailable(std::string t) {
    return {Kind::BackendUnavailable, std::move(t), 0};
  }

  std::string message() const;

  friend bool operator==(const PlaybackError&, const PlaybackError&) = default;
};

// The controller's rendering: device and stream errors read as "Audio output
// device error: {}" and "Audio output stream error: {}", the rest as message().
std::string playback_error_text(const PlaybackError& error);

}  // namespace mln::playback
