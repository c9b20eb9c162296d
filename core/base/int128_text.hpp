#pragma once
// Decimal text of 128-bit integers, for limits reported in 128-bit arithmetic
// ("audio {} exceeds its limit ({} > {})").

#include <string>

#include "core/base/int128.hpp"

namespace mln {

std::string to_decimal(uint128_t v);
std::string to_decimal(int128_t v);

}  // namespace mln
