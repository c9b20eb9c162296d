#pragma once
// The audition cue path: the audition worker publishes each synthesized note
// as a cue; on the audition output's device callback the cue mixer takes the
// newest cue, crossfades from the previous one over 6 ms, fades each cue out
// over its last 6 ms, and writes the result at a fixed level of 0.35.
//
// Contents
//   AuditionCue, CueProducer        the publishing side (audition worker)
//   CueMixer and its steps          the consuming side (audio thread)

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "core/pcm/shared_audio.hpp"
#include "core/playback/playback_error.hpp"
#include "core/playback/player_track.hpp"
#include "core/sync/lease_mailbox.hpp"

namespace mln::playback {

inline constexpr float cue_gain = 0.35f;
inline constexpr std::size_t cue_lease_slots = 3;

// A playable cue, or the empty cue, which means stop: the sounding cue fades
// out to silence.
struct AuditionCue {
  std::optional<PlayerTrack> source;
};

// The audition worker's side.
// Thread: audition worker. Realtime-safe: no.
struct CueProducer {
  sync::LeaseOwner<AuditionCue> owner;
  std::uint32_t sample_rate = 0;  // the audition output's rate
};

// Builds the note's cue and publishes it. The note must already be at the
// output rate ("cue rate differs from the output" otherwise).
std::expected<void, PlaybackError> start_cue(CueProducer& producer, const pcm::SharedAudio& note);

// Publishes a cue (or the empty cue); fails with "the cue output has closed"
// once the audition output is gone.
std::expected<void, PlaybackError> publish_cue(CueProducer& producer, AuditionCue cue);

// A cue on the audio side: its lease and read position in frames.
struct Cue {
  sync::Lease<AuditionCue> lease;
  std::uint64_t position = 0;

  bool active() const noexcept { return static_cast<bool>(lease); }
};

struct CueFrame {
  float left = 0.0f;
  float right = 0.0f;
  float envelope = 0.0f;
  friend bool operator==(const CueFrame&, const CueFrame&) = default;
};

// The audition output's state, owned by its device callback.
struct CueMixer {
  sync::LeaseConsumer<AuditionCue> mailbox;
  Cue current;
  Cue outgoing;
  std::uint64_t crossfade_frames = 1;    // L, at least 1
  std::uint64_t crossfade_position = 1;  // k, 0..L
};

// max(rate * 6 / 1000, 1) frames: 288 at 48 kHz, 48 at 8 kHz, 1 at 100 Hz.
std::uint64_t cue_crossfade_frames(std::uint32_t sample_rate) noexcept;

// The cue mailbox with 3 lease slots, its producer and a mixer with no cues.
struct CueChannel {
  CueProducer producer;
  CueMixer mixer;
};
CueChannel make_cue_channel(std::uint32_t sample_rate);

// Audio-thread steps. Thread: audio. Realtime-safe: yes (no allocation,
// freeing, locking or blocking: leases are only claimed and released).
void take_latest_cue(CueMixer& mixer) noexcept;
CueFrame crossfade_cue_frame(CueMixer& mixer) noexcept;
CueFrame next_cue_frame(Cue& cue, std::uint64_t fade_frames) noexcept;
float lerp_cue_component(float t, const CueFrame& incoming, const CueFrame& outgoing,
                         std::size_t index) noexcept;
void render_audition_block(CueMixer& mixer, std::span<float> left, std::span<float> right) noexcept;

}  // namespace mln::playback
