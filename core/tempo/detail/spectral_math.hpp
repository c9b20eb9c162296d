#pragma once
// Small computations the chroma stages share.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/tempo/float_order.hpp"

namespace mln::tempo::detail {

// 12 log2(f / 440) + 57: semitone 57 is A4, and m mod 12 its pitch class.
inline double semitone_position(double f) { return 12.0 * std::log2(f / 440.0) + 57.0; }

// The value at index n / 2 of the sorted values (the upper middle one for an
// even count); reorders `values`, which must not be empty.
inline float upper_median(std::vector<float>& values) {
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end(), less_nan_last);
  return *mid;
}

}  // namespace mln::tempo::detail
