#pragma once
// The enhanced copy of the bass stem that Basic Pitch hears a second time:
//
//   gate (threshold from the stem's own floor, mono) -> compressor (+7 dB
//   makeup) -> harmonic enhancer (4x) -> presence peak at 800 Hz
//
// Every step returns a new buffer and leaves its input alone; degenerate
// buffers (no channels, rate 0, no samples) pass through unchanged. The only
// failure is the mono conversion of the first step.
//
// Thread: any (no state survives a call).

#include <cstddef>
#include <span>
#include <string>

#include "core/base/result.hpp"
#include "core/pcm/audio_buffer.hpp"

namespace mln::service {

// The four buffers in step order. `gated` is mono and feeds the loudness
// measures; `equalised` is the enhanced stem.
struct EnhancedStem {
  pcm::AudioBuffer gated;
  pcm::AudioBuffer compressed;
  pcm::AudioBuffer saturated;
  pcm::AudioBuffer equalised;
};

// The enhancer is fed this many samples at a time, so its work buffers stay
// small; its settings never change, so the output equals one whole-channel call.
inline constexpr std::size_t kSaturationBlock = 8192;

Result<EnhancedStem, TextError> enhance_bass_stem(const pcm::AudioBuffer& stem);

Result<pcm::AudioBuffer, TextError> gate_stem(const pcm::AudioBuffer& stem);
pcm::AudioBuffer compress_stem(const pcm::AudioBuffer& stem);
pcm::AudioBuffer saturate_stem(const pcm::AudioBuffer& stem);
// saturate_stem with another block length (0 = the whole channel at once).
pcm::AudioBuffer saturate_stem_in_blocks(const pcm::AudioBuffer& stem, std::size_t block);
pcm::AudioBuffer presence_eq_stem(const pcm::AudioBuffer& stem);

// The gate's opening level in dB: 4 x the 20th percentile of the 50 ms window
// RMS levels, at most 0.08 x the 90th, within -72 ..= -30 dB; -90 for a
// buffer without a whole frame or rate. Interleaved samples.
float estimate_gate_threshold(const pcm::AudioBuffer& buffer);

// The value at round(clamp(q, 0, 1) x (L - 1)) of an ascending list; 0 for an
// empty one.
float sorted_percentile(std::span<const float> sorted, float q);

}  // namespace mln::service
