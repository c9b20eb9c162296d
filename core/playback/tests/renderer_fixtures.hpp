#pragma once
// Small renderers for the renderer's tests: prepared tracks of known values,
// a block at a time.

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/playback/playback_renderer.hpp"

namespace mln::playback::test {

inline constexpr std::uint32_t kRate = 48000;

// A track whose frame i holds (value, value).
inline PlayerTrack constant_track(std::size_t frames, float value) {
  return PlayerTrack(PreparedFrames{std::vector<float>(frames, value), std::vector<float>(frames, value)});
}

// A track whose frame i holds (i, -i) / 4096, exactly: the output shows which
// frame was read (frame_of gives it back) and stays within the clamp.
inline constexpr float kIndexScale = 1.0f / 4096.0f;
inline PlayerTrack index_track(std::size_t frames) {
  std::vector<float> l(frames), r(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    l[i] = static_cast<float>(i) * kIndexScale;
    r[i] = -l[i];
  }
  return PlayerTrack(PreparedFrames{std::move(l), std::move(r)});
}

inline std::vector<PlayerTrack> tracks_of(PlayerTrack t) {
  std::vector<PlayerTrack> v;
  v.push_back(std::move(t));
  return v;
}

inline TransportSettings playing_settings() {
  TransportSettings s;
  s.playing = true;
  return s;
}

inline float frame_of(float sample) { return sample / kIndexScale; }

struct Block {
  std::vector<float> left;
  std::vector<float> right;
};

inline Block render(PlaybackRenderer& r, std::size_t frames) {
  Block b{std::vector<float>(frames, 7.0f), std::vector<float>(frames, 7.0f)};
  render_block(r, b.left, b.right);
  return b;
}

inline std::uint64_t played(const BuiltRenderer& b) {
  return b.controls.report->frames_played.load();
}

}  // namespace mln::playback::test
