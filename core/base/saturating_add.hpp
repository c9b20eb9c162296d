#pragma once
// Unsigned 64-bit addition that stops at the largest value instead of
// wrapping (millisecond positions near the end of the range).

#include <cstdint>
#include <limits>

namespace mln {

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

}  // namespace mln
