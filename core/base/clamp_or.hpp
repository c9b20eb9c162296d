#pragma once
// A floating value clamped to [lo, hi], or the fallback when it is not finite
// (NaN and both infinities): a stored or typed value that is not a number
// takes the field's default rather than a bound.

#include <algorithm>
#include <cmath>
#include <concepts>

namespace mln {

template <std::floating_point F>
F clamp_or(F value, F lo, F hi, F fallback) noexcept {
  if (!std::isfinite(value)) return fallback;
  return std::clamp(value, lo, hi);
}

}  // namespace mln
