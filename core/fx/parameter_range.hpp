#pragma once
// The one sanitising rule of every effect setting: a value that is not finite
// takes the default, any other is clamped into its range.

#include <algorithm>
#include <cmath>

namespace mln::fx {

inline float sanitise_parameter(float value, float fallback, float lo, float hi) noexcept {
  if (!std::isfinite(value)) return fallback;
  return std::clamp(value, lo, hi);
}

}  // namespace mln::fx
