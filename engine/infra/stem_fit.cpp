/*
 * Compares by duration rather than frame count, so buffers at different sample rates can still
 * match, and narrows stems of more than two channels to stereo.
 */
#include "engine/infra/stem_fit.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/pcm/channel_conversion.hpp"

namespace mln::infra {

double stem_duration_s(const pcm::AudioBuffer& audio) noexcept {
  // A rate of zero counts as 1 Hz, which keeps the division defined.
  return static_cast<double>(audio.frame_count()) / static_cast<double>(std::max<std::uint32_t>(audio.sample_rate, 1));
}

bool stem_fits_recording(const pcm::AudioBuffer& stem, const pcm::AudioBuffer& recording) noexcept {
  return std::abs(stem_duration_s(stem) - stem_duration_s(recording)) <= kStemLengthSlackS;
}

pcm::AudioBuffer stem_in_writable_layout(pcm::AudioBuffer stem) {
  if (stem.channel_count() <= 2) return stem;
  return pcm::downmix_to_stereo(stem);
}

}  // namespace mln::infra
