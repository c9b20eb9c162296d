#pragma once
// The ASCII letters and digits: the bytes of names, extensions and tokens
// the system accepts without regard to locale.

namespace mln {

constexpr bool is_ascii_alnum(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace mln
