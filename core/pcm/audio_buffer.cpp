/*
 * Counts whole frames by dividing samples by channels: 7 samples, 2 channels, 3 frames.
 */
#include "core/pcm/audio_buffer.hpp"

namespace mln::pcm {

std::uint64_t AudioBuffer::frame_count() const noexcept {
  const std::uint64_t channels = channel_count();
  if (channels == 0) return 0;
  return static_cast<std::uint64_t>(samples.size()) / channels;
}

}  // namespace mln::pcm
