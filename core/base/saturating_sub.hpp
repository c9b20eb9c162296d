#pragma once
// Unsigned subtraction that stops at zero instead of wrapping (a span
// reaching back before the start, a count less a margin).

#include <concepts>
#include <type_traits>

namespace mln {

// `b` takes `a`'s type, so a literal margin needs no cast.
template <std::unsigned_integral T>
constexpr T saturating_sub(T a, std::type_identity_t<T> b) noexcept {
  return a > b ? static_cast<T>(a - b) : T{0};
}

}  // namespace mln
