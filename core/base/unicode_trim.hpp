#pragma once
// Trimming of characters with the Unicode White_Space property from UTF-8
// text, as every parsed text (chord symbols, note names, keys) is trimmed.

#include <string_view>

namespace mln {

// True for the 25 code points with the White_Space property.
constexpr bool is_unicode_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) noexcept;

}  // namespace mln
