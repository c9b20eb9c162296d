#pragma once
// Per-note measurements the transcription applies to whole lists: the
// five-frame median of the pitch track (to rescue ghost notes), the loudness
// of a note's attack, a note's level from an envelope, and one channel out of
// interleaved samples. Each maps a list to one value per element, in order,
// and none fails.
//
// Thread: any (each reads only its inputs).

#include <cstdint>
#include <span>
#include <vector>

namespace mln::measure {

// One analysis frame of the pitch refinement.
struct PitchFrame {
  float pitch = 0.0f;  // MIDI pitch estimate
  float confidence = 0.0f;
  bool voiced = false;
};

struct MedianPitchFlag {
  bool in_range = false;
  // The window's median MIDI pitch; 0 (and meaningless) when the frame itself
  // is not confidently voiced.
  std::uint8_t median = 0;

  friend bool operator==(const MedianPitchFlag&, const MedianPitchFlag&) = default;
};

// A transcription candidate's time span.
struct NoteSpan {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

struct EnvelopePoint {
  std::uint64_t time_ms = 0;
  float value = 0.0f;  // linear level
};

// Interleaved samples. frame_count may exceed what the list holds: missing
// samples read as 0.0 and are still counted.
struct InterleavedAudio {
  std::span<const float> samples;
  std::uint64_t channel_count = 0;
  std::uint64_t frame_count = 0;
  std::uint32_t sample_rate = 0;  // Hz
};

// For each frame of [first, last): a frame with confidence >= 0.75 that is
// voiced takes the median of the rounded pitches of the voiced frames with
// confidence >= 0.35 within two frames either side (the upper middle for an
// even count), flagged when lower <= median <= upper.
std::vector<MedianPitchFlag> median_pitch_flags(std::span<const PitchFrame> frames,
                                                std::uint64_t first, std::uint64_t last,
                                                std::uint8_t lower_pitch, std::uint8_t upper_pitch);

// RMS in dB of every channel over the first 160 ms of each span (at least one
// frame); -100 when nothing of the span lies inside the audio.
std::vector<float> note_attack_loudness_db(std::span<const NoteSpan> notes,
                                           const InterleavedAudio& audio);

// 0.65 x the peak of the first 130 ms plus 0.35 x the RMS over the whole
// span, in dB, floored at -100.
std::vector<float> note_level_db(std::span<const NoteSpan> notes,
                                 std::span<const EnvelopePoint> envelope);

// samples[frame * stride + offset] for frame in [first, last). The caller
// keeps every index inside the list.
std::vector<float> gather_channel(std::span<const float> samples, std::uint64_t first,
                                  std::uint64_t last, std::uint64_t stride, std::uint64_t offset);

}  // namespace mln::measure
