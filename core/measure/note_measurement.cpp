/*
 * Measures notes and pitch frames by plain loops over the caller's lists, keeping no state between
 * calls. Time spans in milliseconds become frame ranges clipped to the audio, and both loudness
 * measures end in the same floored decibel conversion. An element that cannot be measured still
 * gets an entry, so results line up with their inputs by index.
 */
#include "core/measure/note_measurement.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "core/base/int128.hpp"
#include "core/base/numeric.hpp"
#include "core/base/saturating_add.hpp"
#include "core/base/saturating_sub.hpp"

namespace mln::measure {
namespace {

constexpr float kCenterConfidence = 0.75f;
constexpr float kNeighbourConfidence = 0.35f;
constexpr std::uint64_t kAttackWindowMs = 160;
constexpr std::uint64_t kPeakWindowMs = 130;
constexpr float kFloorLevel = 0.00001f;  // -100 dB

std::uint8_t rounded_midi(float pitch) noexcept {
  // The rounded value may use the full 8-bit range, while MIDI pitches end at 127.
  const std::uint8_t value = round_saturating<std::uint8_t>(pitch);
  return std::min<std::uint8_t>(value, 127);
}

// The floor keeps log10 away from zero, so silence gives -100 and not minus infinity.
float level_db(float level) noexcept { return 20.0f * std::log10(std::max(level, kFloorLevel)); }

std::uint64_t ms_to_frame(std::uint64_t ms, std::uint32_t rate) noexcept {
  // The product can exceed 64 bits, hence the wider type. The division rounds down: 1 ms at 44100
  // Hz is frame 44.
  return static_cast<std::uint64_t>(static_cast<uint128_t>(ms) * rate / 1000);
}

}  // namespace

std::vector<MedianPitchFlag> median_pitch_flags(std::span<const PitchFrame> frames,
                                                std::uint64_t first, std::uint64_t last,
                                                std::uint8_t lower_pitch, std::uint8_t upper_pitch) {
  std::vector<MedianPitchFlag> out;
  // Comes first because last - first would wrap around for a reversed range.
  if (last <= first) return out;
  assert(last <= frames.size());
  out.reserve(static_cast<std::size_t>(last - first));
  const std::uint64_t count = frames.size();
  for (std::uint64_t i = first; i < last; ++i) {
    const PitchFrame& centre = frames[static_cast<std::size_t>(i)];
    if (!(centre.voiced && centre.confidence >= kCenterConfidence)) {
      // A rejected centre still adds an entry, so frame i stays at index i - first.
      out.push_back(MedianPitchFlag{});
      continue;
    }
    std::array<std::uint8_t, 5> values{};
    std::size_t n = 0;
    // The window is clipped to the whole list, not to [first, last), so frames outside the
    // requested range still influence the medians at its edges. count - 1 cannot wrap, since i <
    // count here.
    const std::uint64_t from = saturating_sub(i, 2);
    const std::uint64_t to = std::min(i + 2, count - 1);
    for (std::uint64_t j = from; j <= to; ++j) {
      const PitchFrame& frame = frames[static_cast<std::size_t>(j)];
      if (frame.voiced && frame.confidence >= kNeighbourConfidence) {
        // Kept sorted ascending as it fills (at most five values).
        const std::uint8_t value = rounded_midi(frame.pitch);
        std::size_t at = n++;
        // Shifts larger values up one slot to make room: adding 41 to 40, 52 moves 52 to slot 2
        // and puts 41 in slot 1.
        for (; at > 0 && values[at - 1] > value; --at) values[at] = values[at - 1];
        values[at] = value;
      }
    }
    // The centre frame always qualifies, so n >= 1.
    const std::uint8_t median = values[n / 2];
    // Both bounds are inclusive. The median is reported even when it falls outside them.
    out.push_back(MedianPitchFlag{
        .in_range = lower_pitch <= median && median <= upper_pitch, .median = median});
  }
  return out;
}

std::vector<float> note_attack_loudness_db(std::span<const NoteSpan> notes,
                                           const InterleavedAudio& audio) {
  std::vector<float> out;
  out.reserve(notes.size());
  const std::uint64_t frames = audio.frame_count;
  const std::uint64_t channels = audio.channel_count;
  for (const NoteSpan& note : notes) {
    // A plain sum could wrap for a very late start and put the window's end before its start.
    const std::uint64_t window_end =
        std::min(saturating_add(note.start_ms, kAttackWindowMs), note.end_ms);
    const std::uint64_t first = std::min(ms_to_frame(note.start_ms, audio.sample_rate), frames);
    std::uint64_t end = std::min(ms_to_frame(window_end, audio.sample_rate), frames);
    // Widens a span that rounds to no frame to a single one. At the end of the audio the clip
    // leaves it empty, which the next test catches.
    if (end <= first) end = std::min(first + 1, frames);
    if (end <= first || channels == 0) {
      // No channels would make the mean 0/0; it measures nothing, like an
      // empty window.
      out.push_back(-100.0f);
      continue;
    }
    float sum = 0.0f;
    for (std::uint64_t f = first; f < end; ++f) {
      for (std::uint64_t c = 0; c < channels; ++c) {
        // Computed in 128 bits so that a large product cannot wrap to a small index and pass the
        // bound below.
        const uint128_t index = static_cast<uint128_t>(f) * channels + c;
        if (index < audio.samples.size()) {
          const float s = audio.samples[static_cast<std::size_t>(index)];
          sum += s * s;
        }
      }
    }
    // The divisor covers the whole window, including samples the list does not hold: four ones out
    // of eight counted samples give a mean square of 0.5.
    const float count = static_cast<float>(static_cast<uint128_t>(end - first) * channels);
    out.push_back(level_db(std::sqrt(sum / count)));
  }
  return out;
}

std::vector<float> note_level_db(std::span<const NoteSpan> notes,
                                 std::span<const EnvelopePoint> envelope) {
  std::vector<float> out;
  out.reserve(notes.size());
  for (const NoteSpan& note : notes) {
    const std::uint64_t peak_end = saturating_add(note.start_ms, kPeakWindowMs);
    std::uint64_t count = 0;
    float sum_squares = 0.0f;
    float peak = 0.0f;
    for (const EnvelopePoint& point : envelope) {
      // Both ends are inclusive. The full envelope is scanned for each note, so its points need
      // not be in time order.
      if (point.time_ms < note.start_ms || point.time_ms > note.end_ms) continue;
      ++count;
      sum_squares += point.value * point.value;
      // The peak window may reach past a short note's end, but points after that end were already
      // dropped above.
      if (point.time_ms <= peak_end) peak = std::max(peak, point.value);
    }
    // With no points in the span, peak and RMS are both 0, and the level falls to the -100 floor.
    const float rms = count > 0 ? std::sqrt(sum_squares / static_cast<float>(count)) : 0.0f;
    out.push_back(level_db(peak * 0.65f + rms * 0.35f));
  }
  return out;
}

std::vector<float> gather_channel(std::span<const float> samples, std::uint64_t first,
                                  std::uint64_t last, std::uint64_t stride, std::uint64_t offset) {
  std::vector<float> out;
  if (last <= first) return out;
  out.reserve(static_cast<std::size_t>(last - first));
  for (std::uint64_t frame = first; frame < last; ++frame) {
    // For stride 2 and offset 1, frame 3 reads index 7.
    const std::uint64_t index = frame * stride + offset;
    assert(index < samples.size());
    out.push_back(samples[static_cast<std::size_t>(index)]);
  }
  return out;
}

}  // namespace mln::measure
