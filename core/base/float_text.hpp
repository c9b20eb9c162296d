#pragma once
// Shortest round-trip decimal text of floating values in plain notation:
// the fewest digits that read back to the same value, never an exponent,
// and no trailing ".0" (0.0 is written "0", 1e20 as "100000000000000000000",
// 1e-7 as "0.0000001"). NaN is "NaN", infinities "inf" and "-inf".

#include <string>

namespace mln {

std::string plain_text(double v);
std::string plain_text(float v);

}  // namespace mln
