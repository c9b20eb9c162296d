#pragma once
// A PlayerTrack is one audio source in the form the audio thread samples at
// any fractional frame without allocating: stereo frames prepared at the
// output rate, or the shared decoded buffer itself when it already has the
// output rate (read through a DirectReader, never copied).
//
// Thread: built on a worker thread; immutable afterwards and read by one
// audio thread. Sampling is realtime-safe.

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "core/pcm/shared_audio.hpp"
#include "core/playback/playback_error.hpp"

namespace mln::playback {

enum class ReaderMode : std::uint8_t {
  MonoCopy,
  InterleavedStereo,
  PlanarStereo,
  InterleavedDownmix,
  PlanarDownmix,
};

struct DirectReader {
  ReaderMode mode = ReaderMode::MonoCopy;
  float left_weight = 1.0f;
  float right_weight = 1.0f;
  std::uint64_t channel_count = 1;
  std::uint64_t frame_count = 0;
};

struct PreparedFrames {
  std::vector<float> left;
  std::vector<float> right;  // both cut to the shorter length
};

struct SharedSource {
  pcm::SharedAudio audio;
  DirectReader reader;
};

struct StereoSample {
  float left = 0.0f;
  float right = 0.0f;
  friend bool operator==(const StereoSample&, const StereoSample&) = default;
};

class PlayerTrack {
 public:
  explicit PlayerTrack(PreparedFrames frames);
  explicit PlayerTrack(SharedSource source) : kind_(std::move(source)) {}

  const PreparedFrames* prepared() const noexcept { return std::get_if<PreparedFrames>(&kind_); }
  const SharedSource* shared() const noexcept { return std::get_if<SharedSource>(&kind_); }
  std::uint64_t frame_count() const noexcept;

 private:
  std::variant<PreparedFrames, SharedSource> kind_;
};

// The reader for a buffer's layout and order.
DirectReader direct_reader_for(const pcm::AudioBuffer& buffer) noexcept;

// Sample rate 0, or a multichannel layout without channels, cannot play.
std::expected<void, PlaybackError> check_player_source(const pcm::AudioBuffer& buffer);

// Frame n (< reader.frame_count) of `samples`.
StereoSample read_direct_frame(const DirectReader& reader, std::span<const float> samples,
                               std::uint64_t n) noexcept;

// Linear interpolation in one list; 0 outside it or for a position that is
// NaN, infinite or negative.
float interpolate_sample(std::span<const float> values, double position) noexcept;

// The track at a fractional frame; silence outside it.
// Realtime-safe: yes.
StereoSample track_sample_at(const PlayerTrack& track, double position) noexcept;

// The source's frames at `output_rate` (the rates differ), cut to the
// shorter side.
std::expected<PreparedFrames, PlaybackError> prepare_player_track(const pcm::AudioBuffer& buffer,
                                                                  std::uint32_t output_rate);

// A track over `audio` at `output_rate`: shared as it is when the rates
// match, prepared (a copy at the output rate) otherwise.
std::expected<PlayerTrack, PlaybackError> player_track_from_shared(const pcm::SharedAudio& audio,
                                                                   std::uint32_t output_rate);

}  // namespace mln::playback
