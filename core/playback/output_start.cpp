#include "core/playback/output_start.hpp"

#include <algorithm>

namespace mln::playback {

std::uint32_t clamp_buffer_request(std::uint32_t requested, const device::BufferSizeRange& range) {
  std::uint32_t frames = requested == 0 ? 512u : std::clamp<std::uint32_t>(requested, 16u, 16384u);
  if (range) {
    const std::uint32_t hi = std::max(range->min, range->max);
    if (hi > 0) {
      const std::uint32_t lo = std::max<std::uint32_t>(std::min(range->min, range->max), 1u);
      frames = std::clamp(frames, lo, hi);
    }
  }
  return frames;
}

}  // namespace mln::playback
