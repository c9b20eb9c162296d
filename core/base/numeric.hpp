#pragma once
// Numeric casts with fixed, documented rounding and saturation.
//
//   round_half_away_from_zero   halves go away from zero (2.5 -> 3, -2.5 -> -3)
//   saturating_cast<I>          NaN -> 0, out of range -> the nearest bound
//   seconds_to_ms, frames_to_ms the domain's millisecond conversions
//   checked_mul, wide_mul       64-bit products without silent wrap-around

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/base/int128.hpp"

namespace mln {

inline double round_half_away_from_zero(double v) noexcept { return std::round(v); }
inline float round_half_away_from_zero(float v) noexcept { return std::round(v); }

// Converts a floating value to the integer type I, saturating at I's bounds.
// NaN gives 0; so does every negative value for unsigned I.
template <std::integral I, std::floating_point F>
constexpr I saturating_cast(F v) noexcept {
  if (std::isnan(v)) return 0;
  // The bounds as F: the upper one rounds up to a power of two, so compare
  // with >= to keep the out-of-range value out of the conversion.
  constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
  constexpr F hi = static_cast<F>(std::numeric_limits<I>::max());
  if (v <= lo) return std::numeric_limits<I>::min();
  if (v >= hi) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

// Rounds half away from zero, then saturates.
template <std::integral I, std::floating_point F>
constexpr I round_saturating(F v) noexcept {
  return saturating_cast<I>(std::round(v));
}

// Seconds to unsigned milliseconds: negatives clamp to 0, halves round away
// from zero, the result saturates.
inline std::uint64_t seconds_to_ms(double seconds) noexcept {
  if (!(seconds > 0.0)) return 0;
  return round_saturating<std::uint64_t>(seconds * 1000.0);
}

// frames / max(rate, 1) * 1000 in double precision, rounded as seconds_to_ms.
inline std::uint64_t frames_to_ms(std::uint64_t frames, std::uint64_t rate) noexcept {
  const double r = static_cast<double>(rate == 0 ? 1 : rate);
  return round_saturating<std::uint64_t>(static_cast<double>(frames) / r * 1000.0);
}

inline uint128_t wide_mul(std::uint64_t a, std::uint64_t b) noexcept {
  return static_cast<uint128_t>(a) * b;
}

inline std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

inline std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

}  // namespace mln
