#pragma once
// Float comparisons that give the same answer whatever the argument order,
// NaN included.
//
//   total_less / total_greater   IEEE total order (std::strong_order)
//   total_order_key              the same order on signed integers
//   median_at_half               element n / 2 of the ascending total order
//   argmax_last                  index of the largest value, later index on ties
//   max0 / clamp_low             max(x, 0) and clamp with NaN going to the floor
//   at_least, largest_from_zero  max(x, floor) and max(0, values...), NaN skipped
//
// Sorts and medians run under the total order so a NaN has one fixed place
// (after +inf, or before -inf when its sign bit is set) instead of making the
// result depend on where it happened to sit.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <compare>
#include <cstddef>
#include <span>

namespace mln::tonality::detail {

// The single-precision epsilon that guards sums and divisions.
inline constexpr float kEps = 1.1920929e-7f;

inline bool total_less(float a, float b) noexcept { return std::strong_order(a, b) < 0; }
inline bool total_greater(float a, float b) noexcept { return std::strong_order(a, b) > 0; }

// Signed-integer keys that sort as std::strong_order sorts the floats: the
// bit pattern, with the magnitude bits flipped for a set sign bit. The map
// is its own inverse.
inline std::int32_t total_order_key(float x) noexcept {
  const auto bits = std::bit_cast<std::int32_t>(x);
  return bits < 0 ? bits ^ 0x7fffffff : bits;
}
inline float from_total_order_key(std::int32_t key) noexcept {
  return std::bit_cast<float>(key < 0 ? key ^ 0x7fffffff : key);
}

// Reorders `values`. Under a total order nth_element picks exactly the
// element a full sort would put there. Empty input gives 0.
inline float median_at_half(std::span<float> values) noexcept {
  if (values.empty()) return 0.0f;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end(), total_less);
  return *middle;
}

// Equal maxima resolve to the later index, so twelve zeros give 11.
inline std::size_t argmax_last(std::span<const float> values) noexcept {
  std::size_t best = 0;
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (std::strong_order(values[i], values[best]) >= 0) best = i;
  }
  return best;
}

// max(x, 0); NaN gives 0.
inline float max0(float x) noexcept { return x > 0.0f ? x : 0.0f; }

// clamp(x, lo, hi); NaN gives lo.
inline float clamp_low(float x, float lo, float hi) noexcept {
  return std::isnan(x) ? lo : std::clamp(x, lo, hi);
}

// max(x, floor); NaN gives floor.
inline float at_least(float x, float floor) noexcept { return x > floor ? x : floor; }

// max(0, largest value); NaN values are passed over.
inline float largest_from_zero(std::span<const float> values) noexcept {
  float m = 0.0f;
  for (float v : values) m = v > m ? v : m;
  return m;
}

// The smaller of two values under the total order.
inline float total_min(float a, float b) noexcept { return total_less(b, a) ? b : a; }

}  // namespace mln::tonality::detail
