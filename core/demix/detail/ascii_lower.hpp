#pragma once
// ASCII letters lower-cased, every other byte kept (names and hex digests).

#include <string>
#include <string_view>

namespace mln::demix::detail {

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace mln::demix::detail
