#pragma once
// The playback controller's snapshot of the transport. The session document
// keeps the last one it was given; the controller makes fresh ones.

#include <cstdint>

namespace mln::playback {

// Values of PlaybackStatus::playing. NoStatus is the controller's own and is
// never copied into a document.
enum class PlayingState : std::uint8_t { Stopped = 0, Playing = 1, NoStatus = 2 };

struct PlaybackStatus {
  std::uint64_t position_ms = 0;        // the playhead
  std::uint64_t session_length_ms = 0;
  double speed = 1.0;
  float pitch_shift = 0.0f;             // semitones
  float master_gain = 1.0f;
  std::uint8_t playing = static_cast<std::uint8_t>(PlayingState::Stopped);

  friend bool operator==(const PlaybackStatus&, const PlaybackStatus&) = default;
};

}  // namespace mln::playback
