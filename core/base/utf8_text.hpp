#pragma once
// UTF-8 checks for texts that come from outside (file names, paths).

#include <string>
#include <string_view>

namespace mln {

bool is_valid_utf8(std::string_view bytes) noexcept;

// The text with every ill-formed sequence replaced by U+FFFD, one
// replacement per maximal ill-formed subpart (the usual lossy display).
std::string utf8_lossy(std::string_view bytes);

}  // namespace mln
