/*
 * Builds playback sessions from decoded or synthesised audio and later swaps their tracks. Buffers
 * are moved into shared handles, so a job that still holds an old handle keeps its audio while the
 * session moves on to a new one. The changers that replace content also rewrite the id, because
 * playback compares it to decide whether to resume or reload. Handles that are pushed out go to
 * the reclaim thread, so that freeing large buffers does not stall the caller.
 */
#include "engine/infra/playback_session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "core/base/numeric.hpp"
#include "engine/infra/audio_reclaim.hpp"
#include "engine/infra/demo_song.hpp"

namespace mln::infra {
namespace {

std::uint64_t rounded_duration_ms(const pcm::AudioBuffer& buffer) noexcept {
  return frames_to_ms(buffer.frame_count(), buffer.sample_rate);
}

// Drops the fraction: 44099 frames at 44100 Hz last 999.98 ms and give 999, where rounding gives
// 1000. A zero rate gives 0 instead of a division by zero.
std::uint64_t truncated_duration_ms(const pcm::AudioBuffer& buffer) noexcept {
  if (buffer.sample_rate == 0) return 0;
  const double ms = static_cast<double>(buffer.frame_count()) /
                    static_cast<double>(buffer.sample_rate) * 1000.0;
  return saturating_cast<std::uint64_t>(ms);
}

std::optional<pcm::SharedAudio> share_optional(std::optional<pcm::AudioBuffer> buffer) {
  if (!buffer) return std::nullopt;
  return pcm::share_audio_buffer(std::move(*buffer));
}

}  // namespace

PlaybackSession playback_session_from_decoded(std::string id, pcm::AudioBuffer mix,
                                              std::optional<pcm::AudioBuffer> bass,
                                              std::optional<pcm::AudioBuffer> accompaniment) {
  return playback_session_from_decoded(std::move(id), pcm::share_audio_buffer(std::move(mix)), std::move(bass),
                                       std::move(accompaniment));
}

PlaybackSession playback_session_from_decoded(std::string id, pcm::SharedAudio mix,
                                              std::optional<pcm::AudioBuffer> bass,
                                              std::optional<pcm::AudioBuffer> accompaniment) {
  // Must be read before the initialisers below, which run in order and move the mix away ahead of
  // duration_ms.
  const std::uint64_t duration = rounded_duration_ms(mix.buffer());
  return PlaybackSession{
      .id = std::move(id),
      .mix = std::move(mix),
      .bass = share_optional(std::move(bass)),
      .accompaniment = share_optional(std::move(accompaniment)),
      .synth = std::nullopt,
      .duration_ms = duration,
      .synth_only = false,
  };
}

PlaybackSession playback_session_from_synth(std::string id, pcm::AudioBuffer synth) {
  // Taken while the buffer still holds its frames; the next line moves it into the handle that mix
  // and synth share.
  const std::uint64_t duration = rounded_duration_ms(synth);
  pcm::SharedAudio handle = pcm::share_audio_buffer(std::move(synth));
  return PlaybackSession{
      .id = std::move(id),
      .mix = handle,
      .bass = std::nullopt,
      .accompaniment = std::nullopt,
      .synth = handle,
      .duration_ms = duration,
      .synth_only = true,
  };
}

PlaybackSession demo_groove_playback_session(const domain::SessionDocument& document) {
  DemoGrooveAudio audio = render_demo_groove_audio(document);
  // Has to come before the call below, which moves audio.bass away.
  pcm::AudioBuffer synth = audio.bass;  // the one copy: the synth strip plays the stem
  PlaybackSession session =
      playback_session_from_decoded(std::string(kDemoGrooveSourceId), std::move(audio.mix),
                                    std::move(audio.bass), std::move(audio.accompaniment));
  return with_synth_track(std::move(session), std::move(synth));
}

PlaybackSession with_synth_track(PlaybackSession session, pcm::AudioBuffer synth) {
  session.synth = pcm::share_audio_buffer(std::move(synth));
  return session;
}

void replace_synth_track(PlaybackSession& session, pcm::AudioBuffer synth, std::uint64_t revision) {
  pcm::SharedAudio handle = pcm::share_audio_buffer(std::move(synth));
  // A synth-only session plays the same audio as mix and synth, so both handles and the duration
  // change together. This goes first because the synth assignment below moves the handle away.
  if (session.synth_only) {
    session.duration_ms = truncated_duration_ms(handle.buffer());
    reclaim_off_thread(std::exchange(session.mix, handle));
  }
  if (session.synth) reclaim_off_thread(std::exchange(*session.synth, std::move(handle)));
  else session.synth = std::move(handle);
  const std::string_view id = session.id;
  // Cuts at the first '#', so marks do not pile up: "song#stems" with revision 3 becomes
  // "song#rev3". Without a '#', find returns npos and the whole id is kept.
  const std::string base(id.substr(0, id.find('#')));
  session.id = fmt::format("{}#rev{}", base, revision);
}

std::optional<pcm::SharedAudio> synth_level_reference(const PlaybackSession& session) {
  // Here the mix is the synth itself, so levelling against it would compare the track with itself.
  if (session.synth_only) return std::nullopt;
  if (session.bass) return *session.bass;
  return session.mix;
}

void replace_playback_session(std::optional<PlaybackSession>& slot, std::optional<PlaybackSession> next) {
  // The slot holds its new value before the old handles are given away; an empty next just clears
  // the slot.
  std::optional<PlaybackSession> old = std::exchange(slot, std::move(next));
  if (!old) return;
  reclaim_off_thread(std::move(old->mix));
  for (std::optional<pcm::SharedAudio>* track : {&old->bass, &old->accompaniment, &old->synth}) {
    if (*track) reclaim_off_thread(std::move(**track));
  }
}

void install_separated_stems(PlaybackSession& session, pcm::AudioBuffer bass,
                             pcm::AudioBuffer accompaniment) {
  auto install = [](std::optional<pcm::SharedAudio>& slot, pcm::AudioBuffer buffer) {
    pcm::SharedAudio handle = pcm::share_audio_buffer(std::move(buffer));
    if (slot) reclaim_off_thread(std::exchange(*slot, std::move(handle)));
    else slot = std::move(handle);
  };
  install(session.bass, std::move(bass));
  install(session.accompaniment, std::move(accompaniment));
  // From here on synth_level_reference returns the bass stem instead of the mix, so a gain
  // measured against the mix no longer fits.
  session.synth_gain.reset();
  const std::string_view id = session.id;
  // An earlier "#rev" mark survives: "song#rev3" becomes "song#rev3#stems".
  const std::string base(id.substr(0, id.find("#stems")));
  session.id = fmt::format("{}#stems", base);
}

}  // namespace mln::infra
