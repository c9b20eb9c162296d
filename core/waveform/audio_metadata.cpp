/*
 * Measures a decoded buffer in one pass over its samples.
 */
#include "core/waveform/audio_metadata.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"

namespace mln::waveform {

AudioMetadata audio_metadata_from_buffer(std::string path, const pcm::AudioBuffer& buffer) {
  const std::uint64_t frames = buffer.frame_count();
  float peak = 0.0f;
  for (float x : buffer.samples) {
    // A NaN or infinity must not become the peak; an empty buffer gives 0.
    if (std::isfinite(x)) peak = std::max(peak, std::fabs(x));
  }
  const std::uint32_t rate = buffer.sample_rate == 0 ? 1 : buffer.sample_rate;
  // The channel count is capped before narrowing, since 65536 would otherwise wrap to 0.
  return AudioMetadata{
      .path = std::move(path),
      .sample_rate = rate,
      .channels = static_cast<std::uint16_t>(std::min<std::uint64_t>(buffer.channel_count(), 65535)),
      .duration_ms = frames_to_ms(frames, rate),
      .total_frames = frames,
      .peak_amplitude = peak,
  };
}

}  // namespace mln::waveform
