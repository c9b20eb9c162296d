/*
 * Checks three text helpers: numbers written in plain decimal without an exponent, 128-bit
 * integers in decimal, and trimming of Unicode white space from UTF-8. Most tests walk a table of
 * inputs and expected results, chosen around extremes and malformed bytes. Floating-point texts
 * are also read back, to show that the shortest form still gives the same value.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "core/base/float_text.hpp"
#include "core/base/int128_text.hpp"
#include "core/base/unicode_trim.hpp"

namespace mln {
namespace {

TEST(PlainText, ShortestRoundTripWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {1.0, "1"},
      {1e-7, "0.0000001"},
      {0.3, "0.3"},
      {1e20, "100000000000000000000"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456.789, "123456.789"},
      {1e23, "100000000000000000000000"},  // not the exact 99999999999999991611392
      {-0.0, "-0"},
      {1.5e-7, "0.00000015"},
      {1e15, "1000000000000000"},
      {5e-324, nullptr},  // checked below: no exponent, reads back
  };
  for (const Case& c : cases) {
    const std::string text = plain_text(c.value);
    // A null text means that only the two general checks below apply.
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text) << c.value;
    }
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    // Negative zero compares equal to zero, so its sign is verified only by the expected text
    // "-0".
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
  }
}

TEST(PlainText, SinglePrecisionUsesFloatDigits) {
  EXPECT_EQ(plain_text(0.1f), "0.1");
  EXPECT_EQ(plain_text(0.0f), "0");
  EXPECT_EQ(plain_text(1e20f), "100000000000000000000");
  EXPECT_EQ(plain_text(1e-7f), "0.0000001");
  // 2^24 + 1 has no float representation, so the literal is already 16777216 before the call.
  EXPECT_EQ(plain_text(16777217.0f), "16777216");
  // The digits are the shortest ones that identify the float, 34028235, filled up with zeros to 39
  // places; they are not the exact value.
  EXPECT_EQ(plain_text(3.4028235e38f), "340282350000000000000000000000000000000");
  EXPECT_EQ(plain_text(-1.5f), "-1.5");
  // The same value widened to double needs more digits.
  EXPECT_EQ(plain_text(static_cast<double>(0.1f)), "0.10000000149011612");
}

TEST(PlainText, NonFiniteValues) {
  EXPECT_EQ(plain_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(plain_text(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(plain_text(-std::numeric_limits<float>::infinity()), "-inf");
  // The largest double is about 1.8e308, which takes 309 digits before the decimal point.
  EXPECT_EQ(plain_text(std::numeric_limits<double>::max()).size(), 309u);
}

TEST(Int128Text, DecimalOfExtremes) {
  EXPECT_EQ(to_decimal(uint128_t{0}), "0");
  EXPECT_EQ(to_decimal(int128_t{0}), "0");
  EXPECT_EQ(to_decimal(uint128_t{UINT64_MAX} + 1), "18446744073709551616");
  EXPECT_EQ(to_decimal(~uint128_t{0}), "340282366920938463463374607431768211455");
  // All 128 bits set and shifted right by one give 2^127 - 1, the largest signed value.
  const int128_t max = static_cast<int128_t>(~uint128_t{0} >> 1);
  EXPECT_EQ(to_decimal(max), "170141183460469231731687303715884105727");
  // The smallest value has no positive counterpart in int128_t, so negating it as a signed number
  // before printing would overflow.
  EXPECT_EQ(to_decimal(-max - 1), "-170141183460469231731687303715884105728");
  EXPECT_EQ(to_decimal(int128_t{-42}), "-42");
}

TEST(UnicodeTrim, StripsWhiteSpacePropertyOnly) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  // Several literals are split in two because a hexadecimal escape takes in every hex digit that
  // follows: "\xA0" directly before "E" would be read as one longer escape.
  const Case cases[] = {
      {"", ""},
      {"  Am7 ", "Am7"},
      {"\t\n\v\f\rC#\r\n", "C#"},
      {"\xC2\xA0" "E A D G" "\xC2\xA0", "E A D G"},         // no-break space; inner spaces stay
      {"\xE3\x80\x80" "Bb" "\xE2\x80\xAF", "Bb"},           // ideographic, narrow no-break
      {"\xC2\x85" "x" "\xE2\x80\xA8\xE2\x80\xA9", "x"},      // next line, line/paragraph sep
      {"\xE1\x9A\x80" "y" "\xE2\x80\x8A", "y"},              // ogham space, hair space
      {" \xE2\x80\x8B" "z", "\xE2\x80\x8B" "z"},             // zero width space is not
      {"\xEF\xBB\xBF" "z ", "\xEF\xBB\xBF" "z"},             // nor the byte order mark
      {" \xE2\x80\x80 ", ""},                                // nothing but white space
      {"\xC0\xA0" "x", "\xC0\xA0" "x"},                      // overlong space is not a space
      {"x\xE0\x80\xA0", "x\xE0\x80\xA0"},                    // nor a 3-byte overlong one
      {" \xC2", "\xC2"},                                     // truncated sequence stays
      {"\x80 ", "\x80"},                                     // stray continuation stays
      {"caf\xC3\xA9 ", "caf\xC3\xA9"},
  };
  for (const Case& c : cases) {
    // The input is printed in escaped form, since many cases hold invisible or invalid bytes.
    EXPECT_EQ(trim_unicode_white_space(c.input), c.expected) << testing::PrintToString(c.input);
  }
}

TEST(UnicodeTrim, ClassifiesTheTwentyFiveCodePoints) {
  int count = 0;
  // The loop visits the whole code point range, surrogates included, so a character wrongly added
  // far from the usual ones changes the count. The count does not show which characters matched;
  // the table above checks a number of them by name.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) count += is_unicode_white_space(c) ? 1 : 0;
  EXPECT_EQ(count, 25);
}

}  // namespace
}  // namespace mln
