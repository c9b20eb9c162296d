/*
 * Brings a whole clip to a wanted layout, rate and peak level. convert_audio runs up to three
 * steps on a buffer it owns, skipping a step whose target is absent or already met, and leaves a
 * rate change to resample_clip. That function feeds the clip and a tail of zeros to the resampler
 * in a single call, then cuts the output to the rounded length.
 */
#include "core/resample/convert.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "core/pcm/channel_conversion.hpp"
#include "core/resample/sinc_resampler.hpp"

namespace mln::resample {

namespace {

constexpr float kFloatEpsilon = 1.1920929e-7f;

// Mono and stereo match by kind alone; multichannel must also agree in channel count. A
// multichannel buffer with one channel therefore does not match a mono target and goes through the
// downmix.
bool same_layout_target(const pcm::ChannelLayout& have, const pcm::ChannelLayout& want) {
  if (have.kind() != want.kind()) return false;
  return !want.is_multichannel() || have.channel_count() == want.channel_count();
}

void normalize_peak(std::vector<float>& samples) {
  float peak = 0.0f;
  for (float s : samples) {
    const float a = std::abs(s);
    if (a > peak) peak = a;  // NaN never compares greater
  }
  // A peak that is infinite, at most 1e-5 or within one float epsilon of 1 leaves the samples
  // untouched, so near silence is not blown up. A peak of 0.5 gives a gain of 2.
  if (std::isinf(peak) || !(static_cast<double>(peak) > 1e-5) || !(std::abs(peak - 1.0f) > kFloatEpsilon)) return;
  const float gain = 1.0f / peak;
  for (float& s : samples) s *= gain;
}

}  // namespace

Result<pcm::AudioBuffer, ResampleError> resample_clip(const pcm::AudioBuffer& input, std::uint32_t to) {
  const std::uint32_t from = input.sample_rate;
  if (from == 0 || to == 0) return std::unexpected(ResampleError::unsupported_sample_rate(0));
  // Tested before the channel count, so a six-channel clip passes at equal rates and is refused
  // only when the rate changes.
  if (from == to) {
    pcm::AudioBuffer copy = input;
    copy.sample_rate = to;
    return copy;
  }

  const std::uint64_t count = input.layout.channel_count();
  if (count != 1 && count != 2) {
    return std::unexpected(
        ResampleError::unsupported_channel_layout("the sinc resampler supports only mono and stereo"));
  }
  const auto channels = static_cast<std::size_t>(count);
  const std::size_t frames = input.samples.size() / channels;

  // Adding from / 2 rounds to nearest: 1000 frames from 48000 to 44100 Hz give 44124000 / 48000 =
  // 919. The 128-bit product cannot overflow before the range check.
  const uint128_t out_wide = (static_cast<uint128_t>(frames) * to + from / 2) / from;
  if (out_wide > std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(ResampleError::resample("output frame count overflow"));
  }
  const auto out_frames = static_cast<std::uint64_t>(out_wide);
  if (out_frames == 0) {
    return pcm::AudioBuffer{.layout = input.layout, .samples = {}, .sample_rate = to, .planar = false};
  }

  // The zero tail carries the read position past the last real frame, so one
  // call over frames + tail yields the whole clip.
  const std::size_t tail = (from + to - 1) / to + 258;
  // From 48000 to 44100 Hz the tail is 2 + 258 = 260 frames.
  const std::size_t chunk = frames + tail;
  auto resampler = SincResampler::create({
      .ratio = static_cast<double>(to) / static_cast<double>(from),
      .chunk_frames = chunk,
      .channels = channels,
  });
  if (!resampler) return std::unexpected(ResampleError::resample(resampler.error().message()));

  // The resampler reads the clip in place with the zero tail implied, and
  // writes interleaved frames straight into the result.
  const StridedInput view{
      .samples = input.samples,
      .frames = frames,
      .channel_step = input.planar ? frames : 1,
      .frame_step = input.planar ? 1 : channels,
  };
  pcm::AudioBuffer result{.layout = input.layout, .samples = {}, .sample_rate = to, .planar = false};
  result.samples.resize(resampler->output_frames_next() * channels);
  auto produced = resampler->process_strided(view, result.samples);
  if (!produced) return std::unexpected(ResampleError::resample(produced.error().message()));
  if (*produced < out_frames) {
    return std::unexpected(ResampleError::resample("resampler did not flush the complete output duration"));
  }
  // Cuts off what the zero tail produced beyond the rounded length.
  result.samples.resize(static_cast<std::size_t>(out_frames) * channels);
  return result;
}

Result<pcm::AudioBuffer, ResampleError> convert_audio(const ConversionSpec& spec, pcm::AudioBuffer buffer) {
  if (spec.channels && !same_layout_target(buffer.layout, *spec.channels)) {
    const pcm::ChannelLayout& want = *spec.channels;
    if (want.is_mono()) {
      buffer = pcm::downmix_to_mono(buffer);
    } else if (want.is_stereo()) {
      buffer = pcm::downmix_to_stereo(buffer);
    } else {
      return std::unexpected(
          ResampleError::unsupported_channel_layout("Only Mono and Stereo target channels are supported"));
    }
  }
  // Runs after the downmix, so a six-channel clip with a stereo target reaches the resampler with
  // two channels.
  if (spec.sample_rate && *spec.sample_rate != buffer.sample_rate) {
    auto resampled = resample_clip(buffer, *spec.sample_rate);
    if (!resampled) return std::unexpected(std::move(resampled.error()));
    buffer = std::move(*resampled);
  }
  // Comes last because mixing and resampling can change the peak.
  if (spec.normalize_peak && !buffer.samples.empty()) normalize_peak(buffer.samples);
  return buffer;
}

Result<pcm::AudioBuffer, ResampleError> convert_audio_copy(const ConversionSpec& spec,
                                                           const pcm::AudioBuffer& buffer) {
  return convert_audio(spec, buffer);
}

}  // namespace mln::resample
