/*
 * Checks the text the writer builds from a sequence of calls. One sample document is written in
 * both layouts, so the two tests differ in spacing alone; the others cover escapes, numbers and a
 * parsed value written back.
 */
#include "core/json/writer.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "core/json/parse.hpp"

namespace mln::json {
namespace {

// In an object each key call comes right before its value. The empty object and array are here
// because the pretty layout must keep them on one line.
void write_sample(Writer& w) {
  w.begin_object();
  w.key("a");
  w.unsigned_integer(2);
  w.key("list");
  w.begin_array();
  w.signed_integer(-3);
  w.number(0.5);
  w.begin_object();
  w.end_object();
  w.end_array();
  w.key("empty");
  w.begin_array();
  w.end_array();
  w.key("nested");
  w.begin_object();
  w.key("x");
  w.null();
  w.key("y");
  w.boolean(true);
  w.end_object();
  w.end_object();
}

TEST(Writer, PrettyLayout) {
  Writer w;
  write_sample(w);
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"a\": 2,\n"
            "  \"list\": [\n"
            "    -3,\n"
            "    0.5,\n"
            "    {}\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"nested\": {\n"
            "    \"x\": null,\n"
            "    \"y\": true\n"
            "  }\n"
            "}");
}

TEST(Writer, CompactLayout) {
  Writer w(Layout::Compact);
  write_sample(w);
  EXPECT_EQ(w.text(), R"({"a":2,"list":[-3,0.5,{}],"empty":[],"nested":{"x":null,"y":true}})");
}

TEST(Writer, EscapesQuotesBackslashesAndControlCharacters) {
  Writer w;
  // The length 19 is needed because the text holds a NUL before its final `z`. DEL, the slash and
  // UTF-8 bytes pass through unescaped.
  w.string(std::string("q\"b\\ \b\t\n\f\r \x01\x1f\x7f/\xc3\xa9\0z", 19));
  EXPECT_EQ(w.text(), "\"q\\\"b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f\x7f/\xc3\xa9\\u0000z\"");
}

TEST(Writer, FloatsAtWidthAndNonFiniteAsNull) {
  Writer w(Layout::Compact);
  w.begin_array();
  // Widened to double first, 0.95f would print as 0.949999988079071.
  w.number(0.95f);
  w.number(0.95);
  w.number(std::numeric_limits<float>::quiet_NaN());
  w.optional_number(std::optional<float>());
  w.optional_number(std::optional<double>(1e20));
  w.end_array();
  EXPECT_EQ(w.text(), "[0.95,0.95,null,null,1e+20]");
}

TEST(Writer, ParsedValuesWriteBackUnchanged) {
  const std::string text = R"({"b":[1,-2,2.5,"s",null,false],"a":{}})";
  // Written order is needed for equal text: sorting would put `a` before `b`.
  auto v = parse(text, {.key_order = KeyOrder::Written});
  ASSERT_TRUE(v);
  Writer w(Layout::Compact);
  w.value(*v);
  EXPECT_EQ(w.text(), text);
}

}  // namespace
}  // namespace mln::json
