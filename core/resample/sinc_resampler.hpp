#pragma once
// The band-limited windowed-sinc resampler with a fixed input chunk.
//
// Every call consumes exactly `chunk_frames` frames from each channel and
// keeps the filter history between calls. The read position starts half a
// sinc length before the first input frame and advances by 1 / ratio input
// frames per output frame, so output frame k represents the input at
// (k + 1) / ratio - 255/256 frames: the filter delay is compensated and
// callers trim nothing. A call emits frames while its read position stays
// more than sinc_len + 1 + ceil(1 / ratio) frames before the end of the chunk;
// the frames after that are held back until the next call.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/base/result.hpp"

namespace mln::resample {

namespace detail {
class SincTable;
}

// The fixed configuration of every resampler the program builds.
struct SincSettings {
  static constexpr std::size_t sinc_len = 256;  // taps
  // A fraction of the input's Nyquist frequency; multiplied by the ratio when
  // downsampling, so the pass band ends at 0.95 of the lower Nyquist.
  static constexpr float cutoff = 0.95f;
  // Kernel sub-positions per input frame; linear interpolation between the
  // two nearest ones. The window is the squared 4-term Blackman-Harris.
  static constexpr std::size_t oversampling = 256;
  // The ratio never changes; this only bounds output_frames_max().
  static constexpr double max_relative_ratio = 2.0;
};

struct SincResamplerSpec {
  double ratio = 1.0;  // output rate / input rate
  std::size_t chunk_frames = 0;
  std::size_t channels = 0;
};

// A clip read in place by SincResampler::process_strided.
struct StridedInput {
  std::span<const float> samples;
  std::size_t frames = 0;
  std::size_t channel_step = 0;
  std::size_t frame_step = 0;
};

// Not thread-safe; one resampler per conversion. process() allocates only to
// report an error.
class SincResampler {
 public:
  // Fails (with the resampler's own text) on a ratio that is not finite and
  // positive, an empty chunk or no channels.
  static Result<SincResampler, TextError> create(const SincResamplerSpec& spec);

  SincResampler(SincResampler&&) noexcept;
  SincResampler& operator=(SincResampler&&) noexcept;
  ~SincResampler();

  double ratio() const noexcept { return ratio_; }
  std::size_t channels() const noexcept { return channels_; }
  std::size_t input_frames() const noexcept { return chunk_; }
  // trunc(chunk x ratio + 10): the room every output channel must offer.
  std::size_t output_frames_next() const noexcept;
  // trunc(chunk x ratio x max_relative_ratio + 10).
  std::size_t output_frames_max() const noexcept;

  // Consumes input_frames() frames of every input channel, writes the frames
  // it emits to the start of every output channel and returns their count.
  // Fails when the channel counts differ, an input channel is shorter than
  // the chunk, or an output channel has less room than output_frames_next().
  Result<std::size_t, TextError> process(std::span<const std::span<const float>> input,
                                         std::span<const std::span<float>> output);

  // process() over a chunk read in place: frame f of channel c is
  // samples[c x channel_step + f x frame_step] for f below `frames` (at most
  // the chunk), and the chunk's remaining frames are zeros. Output frame n
  // of channel c goes to interleaved[n x channels + c], which must have room
  // for output_frames_next() frames. The result equals process() on the
  // zero-extended planar copy, without making that copy; only a small
  // window of the input is deinterleaved at a time (this call allocates it).
  Result<std::size_t, TextError> process_strided(const StridedInput& input, std::span<float> interleaved);

  // Back to the state after construction (silent history).
  void reset() noexcept;

 private:
  SincResampler(double ratio, std::size_t chunk, std::size_t channels);

  double ratio_;
  std::size_t chunk_;
  std::size_t channels_;
  double last_index_;
  std::unique_ptr<const detail::SincTable> table_;
  // Per channel: `history` frames kept from earlier calls, then the start of
  // the current chunk, so reads that straddle the chunk start stay contiguous.
  std::vector<float> heads_;
  // Per-channel pointers handed to the output loop, sized once.
  std::vector<const float*> in_ptrs_;
  std::vector<float*> out_ptrs_;
};

}  // namespace mln::resample
