/*
 * Cuts a signal into equally long, zero-padded frames and supplies the frame arithmetic.
 * slice_frames uses frame_count to reject unusable settings and size its result, then steps with
 * next_frame_start.
 */
#include "core/fft/frame_slicing.hpp"

#include <algorithm>
#include <limits>

namespace mln::fft {

std::uint64_t frame_count(std::uint64_t signal_length, const FrameConfig& config) noexcept {
  if (signal_length == 0 || config.frame_size == 0 || config.hop == 0) return 0;
  // ceil(L / hop) without overflowing L + hop - 1.
  return signal_length / config.hop + (signal_length % config.hop != 0 ? 1 : 0);
}

float frame_time_s(std::uint64_t start_sample, std::uint32_t sample_rate) noexcept {
  if (sample_rate == 0) return 0.0f;
  return static_cast<float>(start_sample) / static_cast<float>(sample_rate);
}

std::uint64_t next_frame_start(std::uint64_t start, std::uint64_t hop) noexcept {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Saturation ends a walk: the largest value is never below a signal length, whereas a wrapped
  // sum could restart it.
  return hop > max - start ? max : start + hop;
}

std::vector<AudioFrame> slice_frames(std::span<const float> samples, const FrameConfig& config) {
  std::vector<AudioFrame> frames;
  const std::uint64_t length = samples.size();
  const std::uint64_t count = frame_count(length, config);
  if (count == 0) return frames;
  frames.reserve(count);

  std::uint64_t index = 0;
  // The zero-count return above guarantees a nonzero hop here. With 10 samples, size 4 and hop 3,
  // frames start at 0, 3, 6 and 9; the last holds one sample and three zeros.
  for (std::uint64_t start = 0; start < length; start = next_frame_start(start, config.hop)) {
    AudioFrame frame;
    frame.samples.assign(config.frame_size, 0.0f);
    // Taking the minimum against length - start first keeps a huge frame size from overflowing the
    // sum.
    const std::uint64_t end = std::min(length, start + std::min(config.frame_size, length - start));
    std::copy(samples.begin() + static_cast<std::ptrdiff_t>(start),
              samples.begin() + static_cast<std::ptrdiff_t>(end), frame.samples.begin());
    frame.index = index++;
    frame.start_sample = start;
    frame.time_s = frame_time_s(start, config.sample_rate);
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace mln::fft
