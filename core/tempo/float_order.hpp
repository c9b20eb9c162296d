#pragma once
// The one order every float sort and selection of the tempo library uses:
// numbers by <, NaN after every number. Unlike a bare < it is a strict weak
// order even when NaN slips in, so std::stable_sort and std::nth_element stay
// well defined and put the NaN values last in either direction.

#include <cmath>

namespace mln::tempo {

// Ascending: a before b.
constexpr bool less_nan_last(float a, float b) noexcept {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

// Descending (highest first), NaN still last.
constexpr bool greater_nan_last(float a, float b) noexcept {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}

}  // namespace mln::tempo
