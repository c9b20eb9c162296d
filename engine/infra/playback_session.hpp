#pragma once
// The audio sources the player can play for the open project: the mix, the
// separated stems when they exist, and a synthesised rendering of the notes,
// under a session key. Playback resumes instead of reloading when the key
// and the choice of sources are unchanged, so every change of audio content
// changes the key ("#rev{}" after a synth render, "#stems" once stems come).
//
// Builders and changers move buffers into handles and never copy samples;
// jobs share the handles. Owned and changed on the UI thread; the handles may
// travel to playback's threads.

#include <cstdint>
#include <optional>
#include <string>

#include "core/pcm/audio_buffer.hpp"
#include "core/pcm/shared_audio.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/infra/synth_track.hpp"

namespace mln::infra {

struct PlaybackSession {
  std::string id;
  pcm::SharedAudio mix;  // the recording, or the synth rendering when synth_only
  std::optional<pcm::SharedAudio> bass{};
  std::optional<pcm::SharedAudio> accompaniment{};
  std::optional<pcm::SharedAudio> synth{};
  std::uint64_t duration_ms = 0;
  bool synth_only = false;  // then mix and synth are one handle
  // What the synth track was levelled by to synth_level_reference; every
  // render of the notes keeps it, so the synth's level stays where it is.
  std::optional<double> synth_gain{};
};

// Builders. Durations are frames / max(rate, 1) * 1000, rounded.
PlaybackSession playback_session_from_decoded(std::string id, pcm::AudioBuffer mix,
                                              std::optional<pcm::AudioBuffer> bass,
                                              std::optional<pcm::AudioBuffer> accompaniment);
// A recording already shared (with the UI thread, say) plays from the handle.
PlaybackSession playback_session_from_decoded(std::string id, pcm::SharedAudio mix,
                                              std::optional<pcm::AudioBuffer> bass,
                                              std::optional<pcm::AudioBuffer> accompaniment);
PlaybackSession playback_session_from_synth(std::string id, pcm::AudioBuffer synth);
// The demo's mix and stems; its synth is a copy of the bass stem.
PlaybackSession demo_groove_playback_session(const domain::SessionDocument& document);

// Changers.
PlaybackSession with_synth_track(PlaybackSession session, pcm::AudioBuffer synth);
// Replaces the synth (and the mix of a synth-only session, whose duration is
// then truncated, not rounded) and rewrites the id as "{text before the
// first '#'}#rev{revision}".
void replace_synth_track(PlaybackSession& session, pcm::AudioBuffer synth, std::uint64_t revision);
// What the synth's loudness follows: the bass stem, else the recording;
// none for a session of notes only.
std::optional<pcm::SharedAudio> synth_level_reference(const PlaybackSession& session);
// Installs `next` in `slot`; the old session's buffers are freed on the
// reclaim thread, not the caller's.
void replace_playback_session(std::optional<PlaybackSession>& slot, std::optional<PlaybackSession> next);
// Sets both stems and marks the id "{text before the first '#stems'}#stems";
// the synth's gain, found against the recording, is to be found again.
void install_separated_stems(PlaybackSession& session, pcm::AudioBuffer bass,
                             pcm::AudioBuffer accompaniment);

}  // namespace mln::infra
