/*
 * Turns a buffer into mono floats at the wanted rate: non-finite samples are zeroed first, then
 * the channels are averaged, then the rate is converted, and a resampling failure comes back as a
 * PitchError.
 */
#include "core/pitch/detail/mono_audio.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/pcm/channel_conversion.hpp"
#include "core/resample/convert.hpp"

namespace mln::pitch::detail {

Result<std::vector<float>, PitchError> prepare_mono_audio(const pcm::AudioBuffer& audio, std::uint32_t rate) {
  const auto finite = [](float s) { return std::isfinite(s); };
  std::optional<pcm::AudioBuffer> cleaned;
  // The copy is made only when a non-finite sample turns up, so finite audio skips it.
  if (!std::all_of(audio.samples.begin(), audio.samples.end(), finite)) {
    cleaned = audio;
    for (float& s : cleaned->samples) {
      if (!std::isfinite(s)) s = 0.0f;
    }
  }
  const pcm::AudioBuffer& source = cleaned ? *cleaned : audio;

  pcm::AudioBuffer mono = source.layout.is_mono() ? source : pcm::downmix_to_mono(source);
  cleaned.reset();
  if (mono.sample_rate != rate) {
    auto resampled = resample::resample_clip(mono, rate);
    if (!resampled) return std::unexpected(PitchError(std::move(resampled.error())));
    mono = std::move(*resampled);
  }
  return std::move(mono.samples);
}

}  // namespace mln::pitch::detail
