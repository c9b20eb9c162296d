/*
 * Pins the text number_text gives for doubles and floats, first in fixed tables and then over
 * random bit patterns. The tables settle where plain digits give way to an exponent, and that
 * non-finite values become null. The random test checks that std::from_chars recovers the exact
 * bits at each width.
 */
#include "core/json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace mln::json {
namespace {

// Among these rows plain digits run from 1e-5 through 1e15, while 1e-6 and 1e16 take an exponent.
// A whole value keeps `.0` and negative zero keeps its sign.
TEST(NumberText, DoublesInPlainAndExponentForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},           {-0.0, "-0.0"},          {1.0, "1.0"},
      {0.5, "0.5"},           {100.0, "100.0"},        {-2.25, "-2.25"},
      {1500.0, "1500.0"},     {0.25, "0.25"},          {1e20, "1e+20"},
      {1.5e-7, "1.5e-7"},     {1e15, "1000000000000000.0"}, {1e16, "1e+16"},
      {1.25e16, "1.25e+16"},  {1e-5, "0.00001"},       {1.5e-5, "0.000015"},
      {1e-6, "1e-6"},         {0.1, "0.1"},            {123456.789, "123456.789"},
      {5e-324, "5e-324"},     {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

// The limits differ from double: 1e-6f is still plain, and the exponent already starts at 1e13f.
TEST(NumberText, FloatsAtTheirOwnWidth) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0.0"},       {1.0f, "1.0"},       {100.0f, "100.0"},   {0.95f, "0.95"},
      {0.1f, "0.1"},       {1e20f, "1e+20"},    {1.5e-7f, "1.5e-7"}, {1e-6f, "0.000001"},
      {1e12f, "1000000000000.0"},               {1e13f, "1e+13"},    {-3.5f, "-3.5"},
      {120.0f, "120.0"},   {0.333333343f, "0.33333334"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.text;
}

TEST(NumberText, NonFiniteValuesAreNull) {
  EXPECT_EQ(number_text(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(number_text(std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(number_text(-std::numeric_limits<double>::infinity()), "null");
}

// Every text reads back to the value it came from, at its width.
TEST(NumberText, RoundTripsRandomBitPatterns) {
  // The fixed seed makes a failing pattern come up again on the next run.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const auto bits = rng();
    const double d = std::bit_cast<double>(bits);
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    if (std::isfinite(d)) {
      const std::string t = number_text(d);
      double back = 0;
      std::from_chars(t.data(), t.data() + t.size(), back);
      // Bits are compared because == would accept 0.0 for -0.0.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(back), bits) << t;
      // A point or exponent keeps a whole double from reading back as an integer.
      ASSERT_TRUE(t.find_first_of(".e") != std::string::npos) << t;
    }
    if (std::isfinite(f)) {
      const std::string t = number_text(f);
      float back = 0;
      std::from_chars(t.data(), t.data() + t.size(), back);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(back), static_cast<std::uint32_t>(bits)) << t;
    }
  }
}

}  // namespace
}  // namespace mln::json
