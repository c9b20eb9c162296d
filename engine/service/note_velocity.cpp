/*
 * Gives note candidates MIDI velocities relative to each other. Both entry points turn the
 * candidates into plain time spans, have them measured in dB, against a level envelope or the
 * audio samples, and pass the values to assign_velocities, which writes the velocities in place.
 * Values are matched by index, so candidate order must not change in between.
 */
#include "engine/service/note_velocity.hpp"

#include <algorithm>
#include <compare>
#include <cstdint>

#include "core/base/numeric.hpp"
#include "core/measure/note_measurement.hpp"
#include "core/pcm/channel_conversion.hpp"

namespace mln::service {
namespace {

std::vector<measure::NoteSpan> note_spans(const std::vector<pitch::NoteCandidate>& candidates) {
  std::vector<measure::NoteSpan> spans;
  spans.reserve(candidates.size());
  for (const pitch::NoteCandidate& c : candidates) spans.push_back({c.start_ms, c.end_ms});
  return spans;
}

}  // namespace

void velocities_from_track(std::vector<pitch::NoteCandidate>& candidates,
                           std::span<const pitch::CrepeTrackFrame> track) {
  if (candidates.empty() || track.empty()) return;
  std::vector<measure::EnvelopePoint> envelope;
  envelope.reserve(track.size());
  for (const pitch::CrepeTrackFrame& frame : track) envelope.push_back({frame.time_ms, frame.rms});
  assign_velocities(candidates, measure::note_level_db(note_spans(candidates), envelope));
}

void velocities_from_audio(std::vector<pitch::NoteCandidate>& candidates, const pcm::AudioBuffer& audio) {
  if (candidates.empty() || audio.samples.empty()) return;
  const pcm::AudioBuffer interleaved = pcm::to_interleaved(audio);
  // At least one channel, so the frame count below never divides by zero.
  const std::uint64_t channels = std::max<std::uint64_t>(interleaved.channel_count(), 1);
  const measure::InterleavedAudio view{interleaved.samples, channels, interleaved.samples.size() / channels,
                                       std::max<std::uint32_t>(interleaved.sample_rate, 1)};
  assign_velocities(candidates, measure::note_attack_loudness_db(note_spans(candidates), view));
}

void assign_velocities(std::vector<pitch::NoteCandidate>& candidates, std::span<const float> loudness_db) {
  const std::size_t n = std::min(candidates.size(), loudness_db.size());
  if (n == 0) return;
  std::vector<float> sorted(loudness_db.begin(), loudness_db.begin() + static_cast<std::ptrdiff_t>(n));
  // Plain < is no valid sort order once a NaN is present; strong_order ranks NaNs too.
  std::ranges::sort(sorted, [](float a, float b) { return std::strong_order(a, b) < 0; });
  // With 21 values these pick indices 2 and 19.
  const float p10 = sorted[(n - 1) * 10 / 100];
  const float p95 = sorted[(n - 1) * 95 / 100];
  const float floor = p10 - 1.5f;
  // The 6 dB minimum stops tiny differences from filling the whole range. If all values are equal,
  // x is 1.5 / 8.5 and every velocity comes out at about 50.
  const float span = std::max(p95 - p10, 6.0f) + 2.5f;
  for (std::size_t i = 0; i < n; ++i) {
    const float x = (loudness_db[i] - floor) / span;
    const float t = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;  // NaN counts as the floor
    candidates[i].velocity = round_saturating<std::uint8_t>(34.0f + 91.0f * t);
  }
}

}  // namespace mln::service
