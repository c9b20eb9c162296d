#pragma once
// ASCII case folding: A to Z become a to z, every other byte stays, so UTF-8
// text keeps its other characters. For keys, extensions, digests and
// names that the system compares without regard to letter case; visible text
// that needs full Unicode case mapping goes through ICU instead.

#include <algorithm>
#include <string>
#include <string_view>

namespace mln {

constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Equal after ASCII folding of both sides.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

constexpr bool ascii_iends_with(std::string_view text, std::string_view ending) noexcept {
  return text.size() >= ending.size() && ascii_iequals(text.substr(text.size() - ending.size()), ending);
}

}  // namespace mln
