/*
 * Rewrites typed number text one code point at a time, so "−1 234,5" becomes "-1234.5".
 */
#include "kit/tessel/ui/number_text.hpp"

#include "core/base/unicode_trim.hpp"
#include "kit/tessel/ui/utf8.hpp"

namespace tessel {

std::string collect_number_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = utf8_next(text, i);
    if (mln::is_unicode_white_space(c)) continue;
    if (c == 0x2212) {
      out.push_back('-');
    } else if (c == ',') {
      out.push_back('.');
    } else {
      // Copies the character's original bytes, so letters and other signs stay for the parser to
      // judge.
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace tessel
