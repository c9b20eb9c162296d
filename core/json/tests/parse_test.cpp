/*
 * Runs the parser over short texts and checks both what it accepts and the exact message and
 * position of what it refuses. The error table goes through error_of, which turns a result into
 * one comparable string; the later tests look into the parsed Value for its kind, number, text,
 * members and positions. Objects are checked in both key orders, since sorting drops repeated keys
 * while written order keeps them.
 */
#include "core/json/parse.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace mln::json {
namespace {

// A text that parses gives "(parsed)", so an error case that wrongly succeeds shows up as a plain
// mismatch instead of reading an error that isn't there.
std::string error_of(std::string_view text) {
  auto r = parse(text);
  return r ? std::string("(parsed)") : r.error().message();
}

// Lines and columns count from 1, and columns count bytes. Input that ends early is reported one
// past its last byte: `[1,` has three bytes and fails at column 4. A wrong byte is reported where
// it stands, but a number out of range at its first character, so `[-1e400]` gives column 2, and a
// malformed UTF-8 sequence at its first byte.
TEST(Parse, EveryErrorTextWithItsPosition) {
  // The text is a std::string because some rows are built by repetition and one holds a NUL byte,
  // which needs an explicit length.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {"  ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 3"},
      {"[1,", "EOF while parsing a value at line 1 column 4"},
      {"{", "EOF while parsing an object at line 1 column 2"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"\"\\", "EOF while parsing a string at line 1 column 3"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 6"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"tru", "EOF while parsing a value at line 1 column 4"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul1", "expected ident at line 1 column 4"},
      {"fals", "EOF while parsing a value at line 1 column 5"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\f1", "expected value at line 1 column 1"},
      {"\xC2\xA0" "1", "expected value at line 1 column 1"},
      {"]", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"-", "EOF while parsing a value at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 3"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 1"},
      {"[-1e400]", "number out of range at line 1 column 2"},
      {std::string(400, '9'), "number out of range at line 1 column 1"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC3\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {std::string("\"\0\"", 3), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 4"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 10"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[]]", "trailing characters at line 1 column 3"},
      {"1 2", "trailing characters at line 1 column 3"},
      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
      {std::string(127, '['), "EOF while parsing a list at line 1 column 128"},
      {"{\n  \"a\": tru\n}", "expected ident at line 2 column 11"},
      {"[\r\n1,\n\n  x]", "expected value at line 4 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

// The limit counts arrays and objects together. Each `[{"k":` is 6 bytes and opens two levels, so
// the 128th level is the brace of the 64th repeat, at column 63 * 6 + 2 = 380.
TEST(Parse, NestingUpTo127LevelsIsAccepted) {
  EXPECT_TRUE(parse(std::string(127, '[') + std::string(127, ']')));
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"k\":";
  objects += "1" + std::string(127, '}');
  EXPECT_TRUE(parse(objects));
  std::string mixed;
  for (int i = 0; i < 64; ++i) mixed += "[{\"k\":";
  EXPECT_EQ(error_of(mixed), "recursion limit exceeded at line 1 column 380");
}

TEST(Parse, OnlyTheFourBlanksSurroundTheValue) {
  auto v = parse(" \t\r\n 7 \n\t");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_unsigned(), 7u);
  EXPECT_EQ(v->position(), (Position{2, 2}));
}

// A point or exponent makes a Double even when the value is whole. Integers too large for 64 bits
// also become Double: 18446744073709551616 is one past the unsigned maximum. A tiny number such as
// 1e-400 underflows to zero and is accepted, unlike 1e400, and a zero mantissa stays zero whatever
// its exponent.
TEST(Parse, NumbersKeepTheirClass) {
  const struct {
    const char* text;
    Kind kind;
    double value;  // compared as the kind's value
  } cases[] = {
      {"0", Kind::Unsigned, 0},
      {"-0", Kind::Unsigned, 0},
      {"42", Kind::Unsigned, 42},
      {"-7", Kind::Negative, -7},
      {"1.0", Kind::Double, 1.0},
      {"1e3", Kind::Double, 1000.0},
      {"2E-2", Kind::Double, 0.02},
      {"-0.0", Kind::Double, -0.0},
      {"1e-400", Kind::Double, 0.0},
      {"0.0000e99999999999", Kind::Double, 0.0},
      {"18446744073709551616", Kind::Double, 18446744073709551616.0},
      {"-9223372036854775809", Kind::Double, -9223372036854775809.0},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    // The kind is asserted first because it picks the accessor used below.
    ASSERT_EQ(v->kind(), c.kind) << c.text;
    double got = 0;
    if (c.kind == Kind::Unsigned) got = static_cast<double>(v->as_unsigned());
    if (c.kind == Kind::Negative) got = static_cast<double>(v->as_negative());
    if (c.kind == Kind::Double) got = v->as_double();
    EXPECT_EQ(got, c.value) << c.text;
  }
  // The extremes are compared as integers: cast to double, the unsigned maximum would round up to
  // 2^64 and hide an error of one.
  EXPECT_EQ(parse("18446744073709551615")->as_unsigned(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse("-9223372036854775808")->as_negative(), std::numeric_limits<std::int64_t>::min());
  // Comparing with == can't tell -0.0 from 0.0, so the sign that survives underflow is tested by
  // itself.
  EXPECT_TRUE(std::signbit(parse("-1e-400")->as_double()));
  EXPECT_EQ(parse("5e-324")->as_double(), std::numeric_limits<double>::denorm_min());
}

// Hex digits of either case are taken, and a surrogate pair becomes one code point: d83d and de00
// give 0x10000 + 0x3d * 0x400 + 0x200 = U+1F600, four bytes of UTF-8.
TEST(Parse, StringEscapesAndUtf8) {
  const struct {
    const char* text;
    const char* value;
  } cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\u0000")", ""},  // checked by size below
      {"\"\xE2\x99\xAF \xF0\x9F\x8E\xB8\"", "\xE2\x99\xAF \xF0\x9F\x8E\xB8"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text;
    if (std::string_view(c.value).empty()) {
      EXPECT_EQ(v->as_string(), std::string(1, '\0'));
    } else {
      EXPECT_EQ(v->as_string(), c.value);
    }
  }
}

// Sorted is the default order. The later `b` replaces the value 1 with 3, leaving three members,
// and upper case sorts before lower case.
TEST(Parse, SortedObjectsKeepTheLastOfRepeatedKeys) {
  auto v = parse(R"({"b":1,"a":2,"b":3,"B":4})");
  ASSERT_TRUE(v);
  const auto& m = v->as_object().members;
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].key, "B");
  EXPECT_EQ(m[1].key, "a");
  EXPECT_EQ(m[2].key, "b");
  EXPECT_EQ(m[2].value.as_unsigned(), 3u);
}

// Bytes must compare as unsigned: 0xC3 comes after `z` (0x7A), but as a signed char it would be
// negative and sort before it.
TEST(Parse, SortedOrderIsByteOrderOfUtf8) {
  auto v = parse("{\"\xC3\xA9\":1,\"z\":2,\"\":3}");
  ASSERT_TRUE(v);
  const auto& m = v->as_object().members;
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].key, "");
  EXPECT_EQ(m[1].key, "z");
  EXPECT_EQ(m[2].key, "\xC3\xA9");
}

// Key positions point at the opening quote, value positions at the first character of the value,
// and `end` at the closing brace.
TEST(Parse, WrittenOrderKeepsRepeatsAndPositions) {
  auto v = parse("{\"b\": 1,\n \"a\": 2, \"b\": [3]\n}", {.key_order = KeyOrder::Written});
  ASSERT_TRUE(v);
  const Object& o = v->as_object();
  ASSERT_EQ(o.members.size(), 3u);
  EXPECT_EQ(o.members[0].key, "b");
  EXPECT_EQ(o.members[1].key, "a");
  EXPECT_EQ(o.members[2].key, "b");
  EXPECT_EQ(o.members[0].key_position, (Position{1, 2}));
  EXPECT_EQ(o.members[0].value.position(), (Position{1, 7}));
  EXPECT_EQ(o.members[2].key_position, (Position{2, 10}));
  EXPECT_EQ(o.members[2].value.position(), (Position{2, 15}));
  EXPECT_EQ(o.end, (Position{3, 1}));
  // With repeats kept, find gives the last one: the first `b` is an integer, the last an array of
  // one item.
  EXPECT_EQ(o.find("b")->as_array().size(), 1u);
  EXPECT_EQ(o.find("c"), nullptr);
}

}  // namespace
}  // namespace mln::json
