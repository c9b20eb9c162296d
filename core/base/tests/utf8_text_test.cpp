#include "core/base/utf8_text.hpp"

#include <gtest/gtest.h>

namespace mln {
namespace {

TEST(Utf8Text, ValidTextIsKeptAndIllFormedSequencesAreReplaced) {
  struct Case {
    std::string_view in;
    bool valid;
    std::string_view lossy;
  };
  const Case cases[] = {
      {"", true, ""},
      {"bass \xC3\xA9t\xC3\xA9.wav", true, "bass \xC3\xA9t\xC3\xA9.wav"},
      {"\xF0\x9F\x8E\xB8", true, "\xF0\x9F\x8E\xB8"},
      {"a\xFFz", false, "a\xEF\xBF\xBDz"},
      // A truncated three-byte sequence is one replacement, not two.
      {"a\xE2\x82z", false, "a\xEF\xBF\xBDz"},
      // Overlong and surrogate forms are ill-formed byte by byte.
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"end\xC3", false, "end\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(utf8_lossy(c.in), c.lossy) << c.in;
  }
}

TEST(Utf8Text, QuotedTextShowsControlCharactersAsEscapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"Other App", "Other App"},
      // Quotes, backslashes and printable non-ASCII keep their form.
      {"it's \"x\" \\ \xC3\xA9", "it's \"x\" \\ \xC3\xA9"},
      {"\x1B[31mred\x1B[0m", "\\u{1B}[31mred\\u{1B}[0m"},
      {std::string_view("a\0b\n\x7F", 5), "a\\u{00}b\\u{0A}\x7F"},
      // C1 controls arrive UTF-8 encoded; U+00A0 is not one.
      {"\xC2\x9B" "2J \xC2\x85 \xC2\xA0", "\\u{9B}2J \\u{85} \xC2\xA0"},
      {"end\xC2", "end\xC2"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_safe_text(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mln
