#pragma once
// A circular line of samples that counts its non-zero samples, so its owner
// sees when it has gone silent, and the all-pass built on it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mln::fx {

struct HistoryBuffer {
  std::vector<float> samples;   // fixed length from construction
  std::uint64_t nonzero = 0;    // samples that are not 0
  std::uint64_t position = 0;   // read/write position, where there is one
};

// `length` zeros (at least 1).
// Thread: any. Realtime-safe: no (allocates).
HistoryBuffer new_history_buffer(std::size_t length);

// Stores `value` at `index` (< length) and keeps the non-zero count.
// Thread: the owner. Realtime-safe: yes.
inline void write_history(HistoryBuffer& b, std::size_t index, float value) noexcept {
  float& slot = b.samples[index];
  b.nonzero += static_cast<std::uint64_t>(value != 0.0f) - static_cast<std::uint64_t>(slot != 0.0f);
  slot = value;
}

// All zeros, position 0; the length stays.
// Thread: the owner. Realtime-safe: yes.
void clear_history(HistoryBuffer& b) noexcept;

// y = v - g x with v the sample at the position; stores x + g y there and
// advances, so the delay is the buffer's length.
struct AllPass {
  HistoryBuffer buffer;
  float gain = 0.5f;
};

// Thread: the owner. Realtime-safe: yes.
inline float process_allpass(AllPass& a, float x) noexcept {
  HistoryBuffer& b = a.buffer;
  const std::size_t at = static_cast<std::size_t>(b.position);
  const float y = b.samples[at] - a.gain * x;
  write_history(b, at, x + a.gain * y);
  b.position = (b.position + 1) % b.samples.size();
  return y;
}

}  // namespace mln::fx
