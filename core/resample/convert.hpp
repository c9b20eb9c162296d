#pragma once
// Whole-clip conversion: sample rate, channel layout and, on request, peak
// level. The analysis engine brings every recording to stereo at 44100 Hz
// before separation and each model's input to its own layout and rate.

#include <cstdint>
#include <optional>

#include "core/base/result.hpp"
#include "core/pcm/audio_buffer.hpp"
#include "core/resample/resample_error.hpp"

namespace mln::resample {

// The target of one conversion step; an absent field keeps what the buffer has.
struct ConversionSpec {
  std::optional<pcm::ChannelLayout> channels = std::nullopt;
  std::optional<std::uint32_t> sample_rate = std::nullopt;  // Hz
  bool normalize_peak = false;
};

// Resamples a mono or stereo clip (Multichannel with 1 or 2 channels counts
// as such and keeps its layout) to `to` Hz through one resampler call.
// Equal rates return a copy, planar flag kept; a different rate returns an
// interleaved buffer of round(frames x to / from) frames (halves up), aligned
// with the input and with no leading delay. A trailing partial frame is
// ignored. Running out of memory here is fatal.
Result<pcm::AudioBuffer, ResampleError> resample_clip(const pcm::AudioBuffer& input, std::uint32_t to);

// Channels (Mono and Stereo targets only), then rate, then peak. The buffer
// is consumed; on failure it is dropped.
Result<pcm::AudioBuffer, ResampleError> convert_audio(const ConversionSpec& spec, pcm::AudioBuffer buffer);

// convert_audio on a copy of `buffer`.
Result<pcm::AudioBuffer, ResampleError> convert_audio_copy(const ConversionSpec& spec,
                                                           const pcm::AudioBuffer& buffer);

}  // namespace mln::resample
