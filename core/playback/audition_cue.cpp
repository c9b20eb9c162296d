/*
 * Hands synthesized notes to the audio callback and mixes them there with short crossfades. On the
 * worker's side start_cue wraps a note and publish_cue puts it in the lease mailbox. On the audio
 * side render_audition_block claims at most one new cue per block, then calls crossfade_cue_frame
 * for each sample, which advances the current and the outgoing cue through next_cue_frame. The
 * mailbox is the link between the two sides; the rest of the mixer's state belongs to the
 * callback.
 */
#include "core/playback/audition_cue.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/sync/invariant.hpp"

namespace mln::playback {

std::expected<void, PlaybackError> start_cue(CueProducer& producer, const pcm::SharedAudio& note) {
  // The synthesizer renders at the output rate (the worker resamples before
  // publishing otherwise), so no conversion is offered here.
  if (note.buffer().sample_rate != producer.sample_rate) {
    return std::unexpected(PlaybackError::invalid_input("cue rate differs from the output"));
  }
  auto track = player_track_from_shared(note, producer.sample_rate);
  if (!track) return std::unexpected(track.error());
  return publish_cue(producer, AuditionCue{std::move(*track)});
}

std::expected<void, PlaybackError> publish_cue(CueProducer& producer, AuditionCue cue) {
  if (!sync::lease_mailbox_publish(producer.owner, std::move(cue))) {
    return std::unexpected(PlaybackError::stream("the cue output has closed"));
  }
  return {};
}

// Widened to 64 bits before the multiplication so that no rate can overflow it. 44100 Hz gives 264
// frames; the floor of 1 keeps the fade usable as a divisor.
std::uint64_t cue_crossfade_frames(std::uint32_t sample_rate) noexcept {
  return std::max<std::uint64_t>(static_cast<std::uint64_t>(sample_rate) * 6 / 1000, 1);
}

CueChannel make_cue_channel(std::uint32_t sample_rate) {
  auto [owner, consumer] = sync::make_lease_mailbox<AuditionCue>(cue_lease_slots);
  const std::uint64_t fade = cue_crossfade_frames(sample_rate);
  // Position equal to length means that no crossfade is under way. The mixer can hold two leases,
  // current and outgoing, which leaves one of the three slots for a waiting cue.
  return CueChannel{
      CueProducer{std::move(owner), sample_rate},
      CueMixer{std::move(consumer), {}, {}, fade, fade},
  };
}

void take_latest_cue(CueMixer& mixer) noexcept {
  // A crossfade is still running: newer cues wait in the mailbox, where only
  // the newest is kept.
  if (mixer.outgoing.active()) return;
  sync::Lease<AuditionCue> lease = sync::claim_lease(mixer.mailbox);
  if (!lease) return;
  // Leaves current empty, so after an empty cue the old one fades against silence.
  mixer.outgoing = std::exchange(mixer.current, Cue{});
  if (lease.value()->source.has_value()) {
    mixer.current = Cue{std::move(lease), 0};
  } else {
    sync::release_lease(lease);  // the empty cue: fade out to silence
  }
  mixer.crossfade_position = 0;
}

// Reads one frame and moves on by one. The gain falls linearly over the last fade_frames: with a
// fade of 288 and 72 frames left it is 0.25, and the last frame still gets 1/288. A cue shorter
// than the fade therefore starts below full level.
CueFrame next_cue_frame(Cue& cue, std::uint64_t fade_frames) noexcept {
  if (!cue.active()) return {};
  const AuditionCue& value = *cue.lease.value();
  const std::uint64_t c = cue.position;
  const std::uint64_t frames = value.source ? value.source->frame_count() : 0;
  if (c >= frames) {
    // Used up (or nothing to play): back to the owner, who frees it.
    sync::release_lease(cue.lease);
    return {};
  }
  const StereoSample s = track_sample_at(*value.source, static_cast<double>(c));
  cue.position = c + 1;
  const std::uint64_t n = std::max<std::uint64_t>(fade_frames, 1);
  const float g = static_cast<float>(std::min(n, frames - c)) / static_cast<float>(n);
  // NaN and infinities become silence, since clamp alone would let NaN through to the device.
  auto clean = [](float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; };
  return {clean(s.left) * g, clean(s.right) * g, g};
}

float lerp_cue_component(float t, const CueFrame& incoming, const CueFrame& outgoing,
                         std::size_t index) noexcept {
  auto component = [index](const CueFrame& f) {
    switch (index) {
      case 0: return f.left;
      case 1: return f.right;
      case 2: return f.envelope;
      default: sync::invariant_failure("cue frame component index above 2");
    }
  };
  return (1.0f - t) * component(outgoing) + t * component(incoming);
}

CueFrame crossfade_cue_frame(CueMixer& mixer) noexcept {
  const std::uint64_t fade = std::max<std::uint64_t>(mixer.crossfade_frames, 1);
  // Counted up before use, so t runs from 1/L to exactly 1. Once there it stays, and the current
  // cue passes unchanged.
  mixer.crossfade_position = std::min(mixer.crossfade_position + 1, fade);
  const float t = static_cast<float>(mixer.crossfade_position) / static_cast<float>(fade);
  const CueFrame incoming = next_cue_frame(mixer.current, fade);
  const CueFrame outgoing = next_cue_frame(mixer.outgoing, fade);
  // The old cue goes back even if it has frames left; take_latest_cue accepts no newer cue while
  // it is active.
  if (mixer.crossfade_position == fade && mixer.outgoing.active()) {
    sync::release_lease(mixer.outgoing.lease);
  }
  return {lerp_cue_component(t, incoming, outgoing, 0), lerp_cue_component(t, incoming, outgoing, 1),
          lerp_cue_component(t, incoming, outgoing, 2)};
}

void render_audition_block(CueMixer& mixer, std::span<float> left, std::span<float> right) noexcept {
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  take_latest_cue(mixer);
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!mixer.current.active() && !mixer.outgoing.active()) break;  // the rest stays silent
    const CueFrame f = crossfade_cue_frame(mixer);
    left[i] = cue_gain * f.left;
    right[i] = cue_gain * f.right;
  }
}

}  // namespace mln::playback
