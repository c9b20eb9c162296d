#pragma once
// What a playback stream is built from and steered by, derived from the
// session and the document alone: the track list of a source mode, the
// transport settings, the start position, the pitch compensation for
// varispeed and the conversions between milliseconds and output frames.
//
//   PlaybackSourceMode, playback_source_mode, playback_tracks_for_mode
//   synth_track_index, renderer_options_for_mode
//   playback_start_position, build_transport_settings, compensated_pitch
//   playback_ms_to_frames, playback_frames_to_ms
//
// Thread: any. Realtime-safe: no (the track list allocates).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/playback/playback_renderer.hpp"
#include "core/playback/track_source.hpp"
#include "core/playback/transport_settings.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/infra/playback_session.hpp"

namespace mln::infra {

// The track list a stream plays; the order is the order of track_gains.
enum class PlaybackSourceMode : std::uint8_t {
  BassAccompanimentSynth = 0,  // bass, accompaniment, synth
  BassAccompaniment = 1,       // bass, accompaniment
  MixSynth = 2,                // the mix, synth
  MixOnly = 3,                 // the mix
  SynthOnly = 4,               // synth
};

PlaybackSourceMode playback_source_mode(const PlaybackSession& session) noexcept;

// The tracks of a mode, sharing the session's buffers. A stem the mode needs
// and the session lacks is a broken invariant (the program stops).
std::vector<playback::PlaybackTrack> playback_tracks_for_mode(const PlaybackSession& session,
                                                              PlaybackSourceMode mode);

// Where the synth track stands in a mode's track list; none without one.
std::optional<std::size_t> synth_track_index(PlaybackSourceMode mode) noexcept;

// Output frames over which a replaced synth track fades into the new one.
inline constexpr std::uint64_t kSynthCrossfadeFrames = 512;

// The renderer's stages for a mode: a synth summed over the stems or the
// recording goes through the master bus's limiter, so the sum never clips;
// a mode with a synth can take a new synth track while it plays.
playback::RendererOptions renderer_options_for_mode(PlaybackSourceMode mode) noexcept;

// The document position, restarting at 0 within 50 ms of the end and at the
// loop start when the playhead lies outside an enabled loop.
std::uint64_t playback_start_position(const domain::SessionDocument& document) noexcept;

playback::TransportSettings build_transport_settings(const domain::SessionDocument& document,
                                                     PlaybackSourceMode mode, std::uint32_t sample_rate,
                                                     bool playing);

// The pitch-shifter amount that keeps the user's shift while the renderer's
// varispeed transposes by 12 log2(speed): within -24..24 semitones.
float compensated_pitch(float pitch_shift, double speed) noexcept;

// ms / 1000 * max(rate, 1), rounded half away from zero, saturated.
std::uint64_t playback_ms_to_frames(std::uint64_t ms, std::uint32_t sample_rate) noexcept;
// frames / max(rate, 1) * 1000, rounded and saturated, then capped at length_ms.
std::uint64_t playback_frames_to_ms(std::uint64_t frames, std::uint32_t sample_rate,
                                    std::uint64_t length_ms) noexcept;

}  // namespace mln::infra
