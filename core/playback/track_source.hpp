#pragma once
// The tracks the renderer arguments carry, in one of five forms, and their
// conversion into player tracks at the output rate. The playback controller
// passes its PlaybackTrack list (SharedTracks); the other forms serve owned
// buffers and frames that are already prepared.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/pcm/audio_buffer.hpp"
#include "core/pcm/shared_audio.hpp"
#include "core/playback/playback_error.hpp"
#include "core/playback/player_track.hpp"

namespace mln::playback {

// One source the controller plays. The name (bass, accompaniment, synth or
// none) plays no part in playback.
struct PlaybackTrack {
  std::optional<std::string> name;
  pcm::SharedAudio audio;  // a new reference to the session's buffer, never a copy
};

// A buffer handed over to the renderer with its name.
struct OwnedTrack {
  std::optional<std::string> name;
  pcm::AudioBuffer buffer;
};

// Variants in this order.
struct OwnedPrepared {
  std::vector<OwnedTrack> tracks;  // always prepared (a copy), then freed
};
struct ProvidedTracks {
  std::vector<PlaybackTrack> tracks;  // always prepared, without the source check
};
struct OwnedTracks {
  std::vector<OwnedTrack> tracks;  // kept as they are at the output rate
};
struct SharedTracks {
  std::vector<PlaybackTrack> tracks;  // shared at the output rate, else converted while they play
};
struct ReadyFrames {
  std::vector<PreparedFrames> tracks;  // left and right at the output rate, taken unchanged
};

using TrackSource = std::variant<OwnedPrepared, ProvidedTracks, OwnedTracks, SharedTracks, ReadyFrames>;

// The controller's list, in order: each shared as it is at the output rate,
// else converted while it plays from the block under `start_frame` on
// (stream_player_track). The first failure ends the build and is returned.
// Thread: worker. Realtime-safe: no.
std::expected<std::vector<PlayerTrack>, PlaybackError> build_player_tracks(std::span<const PlaybackTrack> tracks,
                                                                           std::uint32_t output_rate,
                                                                           std::uint64_t start_frame = 0);

// Any form, in order; the first failure ends the build and is returned.
// Thread: worker. Realtime-safe: no.
std::expected<std::vector<PlayerTrack>, PlaybackError> build_player_tracks(TrackSource source,
                                                                           std::uint32_t output_rate,
                                                                           std::uint64_t start_frame = 0);

// Each list pair as PreparedFrames, cut to the shorter side. Never fails.
// Thread: worker. Realtime-safe: no.
std::vector<PlayerTrack> collect_ready_frames(std::vector<PreparedFrames> frames);

}  // namespace mln::playback
