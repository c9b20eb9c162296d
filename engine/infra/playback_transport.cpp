/*
 * Turns a session and its document into what the renderer needs: a start position, a source mode,
 * a track list, transport settings and renderer options. The mode comes first, chosen from the
 * tracks the session has, and the other steps depend on it. Track order ties them together: the
 * gains, the track list and the synth index must agree for each mode, so a change to one needs the
 * same change in the others. Document values are brought into range on the way, since they may be
 * non-finite or lie past the session's end.
 */
#include "engine/infra/playback_transport.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/base/numeric.hpp"
#include "core/sync/invariant.hpp"

namespace mln::infra {

using domain::SessionDocument;

// 1500 ms at 48000 Hz give 72000 frames. A zero rate counts as 1.
std::uint64_t playback_ms_to_frames(std::uint64_t ms, std::uint32_t sample_rate) noexcept {
  const double r = static_cast<double>(std::max<std::uint32_t>(sample_rate, 1));
  return round_saturating<std::uint64_t>(static_cast<double>(ms) / 1000.0 * r);
}

std::uint64_t playback_frames_to_ms(std::uint64_t frames, std::uint32_t sample_rate,
                                    std::uint64_t length_ms) noexcept {
  return std::min(frames_to_ms(frames, sample_rate), length_ms);
}

// An enabled loop goes first: a playhead outside it, or exactly on its end, moves to the loop's
// start. Otherwise the end test applies: with a length of 10000 ms, 9949 plays on from there while
// 9950 starts at 0. Testing p < length first keeps the unsigned subtraction from wrapping.
std::uint64_t playback_start_position(const SessionDocument& document) noexcept {
  const std::uint64_t p = document.transport_status.position_ms;
  const std::uint64_t length = domain::session_length_ms(document);
  if (const auto& loop = document.loop_region; loop && loop->enabled && loop->end_ms > loop->start_ms) {
    if (p < loop->start_ms || p >= loop->end_ms) return std::min(length, loop->start_ms);
  }
  // Within 50 ms of the end, play from the top.
  return p < length && length - p > 50 ? p : 0;
}

PlaybackSourceMode playback_source_mode(const PlaybackSession& session) noexcept {
  const bool synth = session.synth.has_value();
  if (synth && session.synth_only) return PlaybackSourceMode::SynthOnly;
  // Stems count only as a pair; with one of them missing the mix plays instead.
  if (session.bass && session.accompaniment) {
    return synth ? PlaybackSourceMode::BassAccompanimentSynth : PlaybackSourceMode::BassAccompaniment;
  }
  return synth ? PlaybackSourceMode::MixSynth : PlaybackSourceMode::MixOnly;
}

// The mode must fit the session, as playback_source_mode ensures for the same unchanged session; a
// track the mode needs but the session lacks ends in invariant_failure. The push order is the
// order of track_gains in build_transport_settings, and synth_track_index gives the synth's place
// in it.
std::vector<playback::PlaybackTrack> playback_tracks_for_mode(const PlaybackSession& session,
                                                              PlaybackSourceMode mode) {
  auto need = [](const std::optional<pcm::SharedAudio>& audio, const char* what) -> const pcm::SharedAudio& {
    if (!audio) sync::invariant_failure(what);
    return *audio;
  };
  auto named = [](const char* name, const pcm::SharedAudio& audio) {
    return playback::PlaybackTrack{std::string(name), audio};
  };
  std::vector<playback::PlaybackTrack> tracks;
  switch (mode) {
    case PlaybackSourceMode::BassAccompanimentSynth:
      tracks.push_back(named("bass", need(session.bass, "bass")));
      tracks.push_back(named("accompaniment", need(session.accompaniment, "backing")));
      tracks.push_back(named("synth", need(session.synth, "synth")));
      break;
    case PlaybackSourceMode::BassAccompaniment:
      tracks.push_back(named("bass", need(session.bass, "bass")));
      tracks.push_back(named("accompaniment", need(session.accompaniment, "backing")));
      break;
    case PlaybackSourceMode::MixSynth:
      tracks.push_back(playback::PlaybackTrack{std::nullopt, session.mix});
      tracks.push_back(named("synth", need(session.synth, "synth")));
      break;
    case PlaybackSourceMode::MixOnly:
      tracks.push_back(playback::PlaybackTrack{std::nullopt, session.mix});
      break;
    case PlaybackSourceMode::SynthOnly:
      tracks.push_back(named("synth", need(session.synth, "synth")));
      break;
  }
  return tracks;
}

namespace {

// The finite test comes first because std::clamp would pass a NaN through. An infinity also gives
// the fallback, not the nearer bound.
float clamp_finite(float v, float lo, float hi, float otherwise) noexcept {
  return std::isfinite(v) ? std::clamp(v, lo, hi) : otherwise;
}

}  // namespace

playback::TransportSettings build_transport_settings(const SessionDocument& document, PlaybackSourceMode mode,
                                                     std::uint32_t sample_rate, bool playing) {
  const float master = clamp_finite(document.master_gain, 0.0f, 2.0f, 1.0f);
  // The master travels separately in t.master_gain, so it is divided out of the strip gains: a
  // bass gain of 0.6 under a master of 0.5 is sent as 1.2. The floor avoids dividing by zero when
  // the master is 0.
  const float d = std::max(master, 0.0001f);
  const domain::TrackGains g = domain::effective_track_gains(document);

  playback::TransportSettings t;
  switch (mode) {
    case PlaybackSourceMode::BassAccompanimentSynth: t.track_gains = {g.bass / d, g.backing / d, g.synth / d}; break;
    case PlaybackSourceMode::BassAccompaniment: t.track_gains = {g.bass / d, g.backing / d}; break;
    case PlaybackSourceMode::MixSynth:
      // The mix has no strip gain of its own here; it plays in full, or is silent while the synth
      // is soloed.
      t.track_gains = {document.synth_strip.soloed ? 0.0f : 1.0f, g.synth / d};
      break;
    case PlaybackSourceMode::MixOnly: t.track_gains = {1.0f}; break;
    case PlaybackSourceMode::SynthOnly:
      // Neither divided by the master nor silenced by another strip's solo.
      t.track_gains = {document.synth_strip.muted ? 0.0f : clamp_finite(document.synth_strip.volume, 0.0f, 2.0f, 1.0f)};
      break;
  }
  if (const auto& loop = document.loop_region; loop && loop->enabled && loop->end_ms > loop->start_ms) {
    const std::uint64_t length = domain::session_length_ms(document);
    // Both ends are held to the session's length: a loop from 8000 to 12000 ms in a 10000 ms
    // session at 48000 Hz covers frames 384000 to 480000.
    t.loop_frames = playback::FrameRange{playback_ms_to_frames(std::min(loop->start_ms, length), sample_rate),
                                         playback_ms_to_frames(std::min(loop->end_ms, length), sample_rate)};
  }
  t.skip_frames = std::nullopt;
  t.end_mode = playback::EndMode{playback::EndModeTag::StopAtEnd, 0};
  t.rate = std::isfinite(document.speed) ? std::clamp(document.speed, 0.5, 1.5) : 1.0;
  t.master_gain = master;
  t.edge_fade_seconds = 0.004f;
  t.playing = playing;
  return t;
}

// Must follow the push order in playback_tracks_for_mode, or a replacement would land on another
// track.
std::optional<std::size_t> synth_track_index(PlaybackSourceMode mode) noexcept {
  switch (mode) {
    case PlaybackSourceMode::BassAccompanimentSynth: return 2;
    case PlaybackSourceMode::MixSynth: return 1;
    case PlaybackSourceMode::SynthOnly: return 0;
    case PlaybackSourceMode::BassAccompaniment:
    case PlaybackSourceMode::MixOnly: break;
  }
  return std::nullopt;
}

playback::RendererOptions renderer_options_for_mode(PlaybackSourceMode mode) noexcept {
  playback::RendererOptions options;
  const std::optional<std::size_t> synth = synth_track_index(mode);
  // Modes without a synth get neither the master bus nor a replacement slot, so their streams
  // cannot take a new synth later.
  options.master_bus = synth.has_value();
  // A synth rendered again, or further on, comes in while the stream plays.
  if (synth) options.replacement = playback::TrackReplacementOptions{*synth, kSynthCrossfadeFrames};
  return options;
}

// Subtracts the semitones that the speed itself adds: at speed 1.5 that is about 7.02, so a wanted
// shift of 2 becomes about -5.02. At half speed it is -12, so a shift of 0 becomes +12. Clamping
// the speed before log2 keeps zero and negative values out of the logarithm, and a non-finite
// speed or shift counts as no change.
float compensated_pitch(float pitch_shift, double speed) noexcept {
  const float c = std::isfinite(speed) ? 12.0f * std::log2(static_cast<float>(std::clamp(speed, 0.25, 2.0))) : 0.0f;
  const float p = std::isfinite(pitch_shift) ? pitch_shift : 0.0f;
  return std::clamp(p - c, -24.0f, 24.0f);
}

}  // namespace mln::infra
