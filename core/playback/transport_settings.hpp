#pragma once
// The transport the playback controller publishes to the renderer through
// the settings mailbox: loop and skip regions, what happens at the end of
// the material, gains, speed, the loop-edge fade and play or pause. Values
// are sanitised where the renderer takes them, never rejected.

#include <cstdint>
#include <optional>
#include <vector>

namespace mln::playback {

// A half-open range of output frames [start, end).
struct FrameRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

enum class EndModeTag : std::uint64_t {
  HoldAtEnd = 0,   // stop and stay ended: neither play nor seek restarts
  StopAtEnd = 1,   // stop; a seek clears the end and a later play restarts at 0
  EndAtFrame = 2,  // the material ends at min(frame, length) after a fade; then as HoldAtEnd
  Repeat = 3,      // go on from the start; never ends
};

struct EndMode {
  EndModeTag tag = EndModeTag::StopAtEnd;
  std::uint64_t frame = 0;  // EndAtFrame only
  friend bool operator==(const EndMode&, const EndMode&) = default;
};

struct TransportSettings {
  std::optional<FrameRange> loop_frames;  // used when start < end and start < the length
  std::optional<FrameRange> skip_frames;  // used when start < min(end, length)
  EndMode end_mode;
  std::vector<float> track_gains;  // per track; missing -> 1, non-finite -> 1, else 0 ..= 4
  double rate = 1.0;               // frames advanced per output frame; 0.25 ..= 2, non-finite -> 1
  float master_gain = 1.0f;        // 0 ..= 4, non-finite -> 1
  float edge_fade_seconds = 0.0f;  // loop-edge fade, at most 0.1 s
  bool playing = false;

  friend bool operator==(const TransportSettings&, const TransportSettings&) = default;
};

}  // namespace mln::playback
