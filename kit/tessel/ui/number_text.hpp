#pragma once
// The number text a user typed, made parseable.

#include <string>
#include <string_view>

namespace tessel {

// White space dropped, U+2212 MINUS SIGN as "-", "," as ".".
std::string collect_number_text(std::string_view text);

}  // namespace tessel
