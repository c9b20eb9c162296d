#include "engine/infra/playback_session.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "core/base/numeric.hpp"
#include "engine/infra/demo_song.hpp"

namespace mln::infra {
namespace {

std::uint64_t rounded_duration_ms(const pcm::AudioBuffer& buffer) noexcept {
  return frames_to_ms(buffer.frame_count(), buffer.sample_rate);
}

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

std::optional<pcm::AudioBuffer> copy_optional(const std::optional<pcm::SharedAudio>& audio) {
  if (!audio) return std::nullopt;
  return pcm::shared_audio_buffer(*audio);
}

}  // namespace

PlaybackSession playback_session_from_decoded(std::string id, pcm::AudioBuffer mix,
                                              std::optional<pcm::AudioBuffer> bass,
                                              std::optional<pcm::AudioBuffer> accompaniment) {
  const std::uint64_t duration = rounded_duration_ms(mix);
  return PlaybackSession{
      .id = std::move(id),
      .mix = pcm::share_audio_buffer(std::move(mix)),
      .bass = share_optional(std::move(bass)),
      .accompaniment = share_optional(std::move(accompaniment)),
      .synth = std::nullopt,
      .duration_ms = duration,
      .synth_only = false,
  };
}

PlaybackSession playback_session_from_synth(std::string id, pcm::AudioBuffer synth) {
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

PlaybackSession synth_playback_session(std::string id, const domain::SessionDocument& document) {
  return playback_session_from_synth(
      std::move(id), render_synth_track(document.notes, domain::session_length_ms(document)));
}

PlaybackSession demo_groove_playback_session(const domain::SessionDocument& document) {
  DemoGrooveAudio audio = render_demo_groove_audio(document);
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
  if (session.synth_only) {
    session.duration_ms = truncated_duration_ms(handle.buffer());
    session.mix = handle;
  }
  session.synth = std::move(handle);
  const std::string_view id = session.id;
  const std::string base(id.substr(0, id.find('#')));
  session.id = fmt::format("{}#rev{}", base, revision);
}

void refresh_session_synth(PlaybackSession& session, const domain::SessionDocument& document,
                           std::uint64_t revision) {
  pcm::AudioBuffer synth = render_synth_track(document.notes, domain::session_length_ms(document));
  if (const auto reference = synth_level_reference(session)) {
    synth = level_matched_synth(std::move(synth), pcm::shared_audio_buffer(*reference));
  }
  replace_synth_track(session, std::move(synth), revision);
}

std::optional<pcm::SharedAudio> synth_level_reference(const PlaybackSession& session) {
  if (session.synth_only) return std::nullopt;
  if (session.bass) return *session.bass;
  return session.mix;
}

namespace {

struct Level {
  double rms = 0.0;
  float peak = 0.0f;
};

Level level_of(std::span<const float> samples) {
  double sum = 0.0;
  float peak = 0.0f;
  for (const float x : samples) {
    if (!std::isfinite(x)) continue;
    sum += static_cast<double>(x) * static_cast<double>(x);
    peak = std::max(peak, std::abs(x));
  }
  return {samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size())), peak};
}

}  // namespace

pcm::AudioBuffer level_matched_synth(pcm::AudioBuffer synth, const pcm::AudioBuffer& reference) {
  constexpr double kSilent = 1e-6;  // -120 dBFS
  const Level own = level_of(synth.samples);
  const Level wanted = level_of(reference.samples);
  if (own.rms < kSilent || wanted.rms < kSilent) return synth;
  // A louder reference never drives the synth past full scale.
  const double gain = std::min(wanted.rms / own.rms, 1.0 / static_cast<double>(own.peak));
  for (float& x : synth.samples) x = static_cast<float>(static_cast<double>(x) * gain);
  return synth;
}

void install_separated_stems(PlaybackSession& session, pcm::AudioBuffer bass,
                             pcm::AudioBuffer accompaniment) {
  session.bass = pcm::share_audio_buffer(std::move(bass));
  session.accompaniment = pcm::share_audio_buffer(std::move(accompaniment));
  const std::string_view id = session.id;
  const std::string base(id.substr(0, id.find("#stems")));
  session.id = fmt::format("{}#stems", base);
}

pcm::AudioBuffer mix_buffer(const PlaybackSession& session) {
  return pcm::shared_audio_buffer(session.mix);
}

std::optional<pcm::AudioBuffer> bass_stem_buffer(const PlaybackSession& session) {
  return copy_optional(session.bass);
}

std::optional<pcm::AudioBuffer> accompaniment_stem_buffer(const PlaybackSession& session) {
  return copy_optional(session.accompaniment);
}

}  // namespace mln::infra
