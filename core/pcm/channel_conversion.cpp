/*
 * Converts audio buffers between channel layouts by working on whole frames. The averaging and
 * interleaving paths read through FrameReader, so one loop serves both planar and interleaved
 * input; side_signal picks its indices itself. Input that already has the wanted form is returned
 * as a copy before a reader is built. Mono and side results grow through fill_in_blocks, which
 * gives a cancelled thread regular points to stop at, while stereo and interleaved results are
 * sized in one step and have no such points.
 */
#include "core/pcm/channel_conversion.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/cancel/thread_cancel.hpp"

namespace mln::pcm {
namespace {

// Reads channel c of frame f in the buffer's own order.
class FrameReader {
 public:
  explicit FrameReader(const AudioBuffer& buffer) noexcept
      : samples_(buffer.samples.data()),
        channels_(buffer.channel_count()),
        frames_(buffer.frame_count()),
        planar_(buffer.planar) {}

  // No bounds check: frame must be below frames() and channel below channels(). With 2 channels of
  // 3 frames, frame 1 of channel 1 is index 1 * 3 + 1 = 4 when planar and 1 * 2 + 1 = 3 when
  // interleaved.
  float at(std::uint64_t frame, std::uint64_t channel) const noexcept {
    const std::uint64_t index = planar_ ? channel * frames_ + frame : frame * channels_ + channel;
    return samples_[index];
  }
  std::uint64_t channels() const noexcept { return channels_; }
  std::uint64_t frames() const noexcept { return frames_; }

 private:
  // Borrowed from the buffer, which must outlive the reader and keep its sample list unresized.
  const float* samples_;
  std::uint64_t channels_;
  std::uint64_t frames_;
  bool planar_;
};

AudioBuffer empty_like(ChannelLayout layout, std::uint32_t sample_rate) {
  return AudioBuffer{.layout = layout, .samples = {}, .sample_rate = sample_rate, .planar = false};
}

// Fills `out` with value_at(0 .. count - 1) a block at a time. The list is
// reserved whole but touched only as it fills: zero-filling a long
// recording's mixdown up front took most of a CPU second of page faults
// that a cancelled analysis could not stop.
template <class ValueAt>
void fill_in_blocks(std::vector<float>& out, std::size_t count, ValueAt&& value_at) {
  constexpr std::size_t kBlockFrames = 16384;
  out.reserve(count);
  for (std::size_t begin = 0; begin < count; begin += kBlockFrames) {
    // Runs once per block, so 40000 frames give three chances to stop, before the blocks ending at
    // 16384, 32768 and 40000.
    cancel::interruption_point();
    const std::size_t end = std::min(count, begin + kBlockFrames);
    // Stays within the reserved capacity, so growing moves no samples already written.
    out.resize(end);
    for (std::size_t f = begin; f < end; ++f) out[f] = value_at(f);
  }
}

}  // namespace

AudioBuffer downmix_to_mono(const AudioBuffer& input) {
  // Tests the variant and not the count: multichannel(1) goes on and comes back as interleaved
  // Mono.
  if (input.layout.is_mono()) return input;
  if (input.channel_count() == 0) return empty_like(ChannelLayout::mono(), input.sample_rate);

  const FrameReader reader(input);
  AudioBuffer out = empty_like(ChannelLayout::mono(), input.sample_rate);
  const float divisor = static_cast<float>(reader.channels());
  fill_in_blocks(out.samples, static_cast<std::size_t>(reader.frames()), [&](std::size_t f) {
    float sum = 0.0f;
    for (std::uint64_t c = 0; c < reader.channels(); ++c) sum += reader.at(f, c);
    return sum / divisor;
  });
  return out;
}

AudioBuffer downmix_to_stereo(const AudioBuffer& input) {
  if (input.layout.is_stereo()) return input;
  AudioBuffer out = empty_like(ChannelLayout::stereo(), input.sample_rate);
  if (input.layout.is_mono()) {
    // Every sample, including those of any order flag: a mono list is the
    // same in both orders.
    out.samples.resize(input.samples.size() * 2);
    for (std::size_t i = 0; i < input.samples.size(); ++i) {
      out.samples[2 * i] = input.samples[i];
      out.samples[2 * i + 1] = input.samples[i];
    }
    return out;
  }
  if (input.channel_count() == 0) return out;

  const FrameReader reader(input);
  const std::uint64_t channels = reader.channels();
  // Channel 0 counts as even, so 3 channels give 2 on the left and 1 on the right, and a single
  // channel gives 1 and 0.
  const std::uint64_t even_count = (channels + 1) / 2;
  const std::uint64_t odd_count = channels / 2;
  // A side without channels divides its 0.0 sum by 1.
  const float left_divisor = static_cast<float>(even_count == 0 ? 1 : even_count);
  const float right_divisor = static_cast<float>(odd_count == 0 ? 1 : odd_count);
  out.samples.resize(static_cast<std::size_t>(reader.frames() * 2));
  for (std::uint64_t f = 0; f < reader.frames(); ++f) {
    float left = 0.0f;
    float right = 0.0f;
    for (std::uint64_t c = 0; c < channels; c += 2) left += reader.at(f, c);
    for (std::uint64_t c = 1; c < channels; c += 2) right += reader.at(f, c);
    out.samples[static_cast<std::size_t>(2 * f)] = left / left_divisor;
    out.samples[static_cast<std::size_t>(2 * f + 1)] = right / right_divisor;
  }
  return out;
}

std::optional<AudioBuffer> side_signal(const AudioBuffer& input) {
  if (!input.layout.is_stereo()) return std::nullopt;
  // Halving drops an odd last sample. Five planar samples give half = 2: left is 0..1, right is
  // 2..3 and sample 4 is unused.
  const std::size_t half = input.samples.size() / 2;
  AudioBuffer out = empty_like(ChannelLayout::mono(), input.sample_rate);
  const float* s = input.samples.data();
  if (input.planar) {
    fill_in_blocks(out.samples, half, [s, half](std::size_t f) { return (s[f] - s[half + f]) * 0.5f; });
  } else {
    fill_in_blocks(out.samples, half, [s](std::size_t f) { return (s[2 * f] - s[2 * f + 1]) * 0.5f; });
  }
  return out;
}

AudioBuffer to_interleaved(const AudioBuffer& input) {
  if (!input.planar) return input;
  AudioBuffer out = empty_like(input.layout, input.sample_rate);
  // Sized by samples, not frames, so the tail the loop doesn't reach stays 0.0. Planar stereo with
  // 5 samples has 2 frames: indices 0..3 are written and index 4 keeps its zero.
  out.samples.assign(input.samples.size(), 0.0f);
  const FrameReader reader(input);
  const std::uint64_t channels = reader.channels();
  for (std::uint64_t f = 0; f < reader.frames(); ++f) {
    for (std::uint64_t c = 0; c < channels; ++c) {
      out.samples[static_cast<std::size_t>(f * channels + c)] = reader.at(f, c);
    }
  }
  return out;
}

}  // namespace mln::pcm
