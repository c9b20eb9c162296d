#include "core/base/int128_text.hpp"

#include <algorithm>

namespace mln {

std::string to_decimal(uint128_t v) {
  if (v == 0) return "0";
  std::string out;
  while (v != 0) {
    out.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string to_decimal(int128_t v) {
  if (v >= 0) return to_decimal(static_cast<uint128_t>(v));
  // Negate in unsigned arithmetic so the minimum value does not overflow.
  const auto magnitude = ~static_cast<uint128_t>(v) + 1;
  return "-" + to_decimal(magnitude);
}

}  // namespace mln
