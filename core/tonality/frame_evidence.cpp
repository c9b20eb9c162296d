/*
 * Rates how far three pitch classes dominate a chroma, with NaN or negligible input giving 0.
 */
#include "core/tonality/frame_evidence.hpp"

#include <algorithm>

#include "core/tonality/detail/float_order.hpp"

namespace mln::tonality {

namespace {
using detail::kEps;
}

float tonal_clarity(std::span<const float, kPitchClasses> chroma, float rms) noexcept {
  if (!(rms > kEps)) return 0.0f;
  float sum = 0.0f;
  for (float v : chroma) sum += v;
  if (!(sum > kEps)) return 0.0f;

  PitchProfile sorted{};
  std::copy(chroma.begin(), chroma.end(), sorted.begin());
  std::sort(sorted.begin(), sorted.end(), detail::total_greater);
  float top = 0.0f;
  float rest = 0.0f;
  for (std::size_t i = 0; i < sorted.size(); ++i) (i < 3 ? top : rest) += sorted[i];
  // Top three holding 0.8 of a unit chroma give (0.8 - 0.09) / 0.8 = 0.8875; an even chroma falls
  // below 0 and is floored.
  const float value = detail::max0(top - 0.45f * rest) / (top > kEps ? top : kEps);
  return detail::clamp_low(value, 0.0f, 1.0f);
}

}  // namespace mln::tonality
