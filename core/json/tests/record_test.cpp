/*
 * Checks how parsed values become typed fields and whole records, and the exact message for each
 * refusal. The scalar, optional, list, map and fixed-array readers are tried alone first; Sample
 * and its spec then combine them through store_field and read_record, in both object and array
 * form. Most cases parse in sorted key order; written order is used where repeated keys or source
 * positions matter.
 */
#include "core/json/record.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/json/parse.hpp"

namespace mln::json {
namespace {

// EXPECT_TRUE records a failed parse without leaving the function, so a default Value is returned
// rather than opening a result that holds none.
Value parsed(std::string_view text, KeyOrder order = KeyOrder::Sorted) {
  auto v = parse(text, {.key_order = order});
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : Value();
}

// A floating point value is described from the number and not from its source text, so 1e3 reads
// `1000.0`. Strings are quoted and escaped again.
TEST(Record, DescribesFoundValues) {
  const struct {
    const char* text;
    const char* description;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"300", "integer `300`"},
      {"-1", "integer `-1`"},
      {"1500.0", "floating point `1500.0`"},
      {"0.25", "floating point `0.25`"},
      {"1e3", "floating point `1000.0`"},
      {R"("a\"b\\c")", R"(string "a\"b\\c")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(parsed(c.text)), c.description) << c.text;
}

// Works for a result of any value type, so readers with different outputs can share one table of
// strings.
template <class R>
std::string msg(const R& r) {
  return r ? std::string("ok") : r.error().message();
}

TEST(Record, ScalarReadersRefuseWrongKindsAndRanges) {
  using Reader = std::string (*)(const Value&);
  // The lambdas capture nothing and so convert to a plain function pointer. The read_text row
  // makes a copy because the table hands out a const Value and that reader needs one it can move
  // from.
  const struct {
    const char* text;
    Reader read;
    const char* result;
  } cases[] = {
      {"255", [](const Value& v) { return msg(read_u8(v)); }, "ok"},
      {"300", [](const Value& v) { return msg(read_u8(v)); }, "invalid value: integer `300`, expected u8"},
      {"-1", [](const Value& v) { return msg(read_u8(v)); }, "invalid value: integer `-1`, expected u8"},
      {"70000", [](const Value& v) { return msg(read_u16(v)); }, "invalid value: integer `70000`, expected u16"},
      {"44100.0", [](const Value& v) { return msg(read_u32(v)); }, "invalid type: floating point `44100.0`, expected u32"},
      {"4294967296", [](const Value& v) { return msg(read_u32(v)); }, "invalid value: integer `4294967296`, expected u32"},
      {"1500.0", [](const Value& v) { return msg(read_u64(v)); }, "invalid type: floating point `1500.0`, expected u64"},
      {"\"5\"", [](const Value& v) { return msg(read_u64(v)); }, "invalid type: string \"5\", expected u64"},
      {"\"\\u001b[1m\\\\\\u0085\"", [](const Value& v) { return msg(read_u64(v)); },
       "invalid type: string \"\\u{1B}[1m\\\\\\u{85}\", expected u64"},
      {"-1", [](const Value& v) { return msg(read_index(v)); }, "invalid value: integer `-1`, expected usize"},
      {"-2147483648", [](const Value& v) { return msg(read_i32(v)); }, "ok"},
      {"-2147483649", [](const Value& v) { return msg(read_i32(v)); }, "invalid value: integer `-2147483649`, expected i32"},
      {"2147483648", [](const Value& v) { return msg(read_i32(v)); }, "invalid value: integer `2147483648`, expected i32"},
      {"null", [](const Value& v) { return msg(read_f32(v)); }, "invalid type: null, expected f32"},
      {"true", [](const Value& v) { return msg(read_f64(v)); }, "invalid type: boolean `true`, expected f64"},
      {"1", [](const Value& v) { return msg(read_boolean(v)); }, "invalid type: integer `1`, expected a boolean"},
      {"[]", [](const Value& v) { return msg(read_text(Value(v))); }, "invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(parsed(c.text)), c.result) << c.text;
}

// Going to f32 rounds instead of refusing: 0.95 becomes the nearest float, and 1e300, far beyond
// the largest float, becomes infinity rather than an error.
TEST(Record, FloatReadersConvertIntegersAndRoundToWidth) {
  EXPECT_EQ(*read_f32(parsed("1")), 1.0f);
  EXPECT_EQ(*read_f32(parsed("-3")), -3.0f);
  EXPECT_EQ(*read_f32(parsed("0.95")), 0.95f);
  EXPECT_EQ(*read_f64(parsed("0.95")), 0.95);
  EXPECT_TRUE(std::isinf(*read_f32(parsed("1e300"))));
  EXPECT_EQ(*read_f32(parsed("3.4028235e38")), std::numeric_limits<float>::max());
}

TEST(Record, OptionalListMapAndFixedArray) {
  const auto text = [](Value&& v) { return read_text(std::move(v)); };
  // The outer `*` opens the result and leaves the optional, so a null that was read properly is
  // told apart from a failed read.
  EXPECT_EQ(*read_optional(parsed("null"), text), std::nullopt);
  EXPECT_EQ(*read_optional(parsed("\"x\""), text), "x");
  EXPECT_EQ(read_list(parsed("null"), text).error().message(),
            "invalid type: null, expected a sequence");
  // An element's error comes out unchanged, with no mention of the list or the index.
  EXPECT_EQ(read_list(parsed("[\"a\",2]"), text).error().message(),
            "invalid type: integer `2`, expected a string");
  EXPECT_EQ(read_list(parsed("[\"a\",\"b\"]"), text)->size(), 2u);

  auto map = read_text_map(parsed(R"({"z":"1","a":"2"})"));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->begin()->first, "a");
  EXPECT_EQ(read_text_map(parsed(R"({"a":1})")).error().message(),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(read_text_map(parsed("[]")).error().message(), "invalid type: sequence, expected a map");
  // In written order a repeated name replaces the earlier entry.
  EXPECT_EQ(read_text_map(parsed(R"({"a":"1","a":"2"})", KeyOrder::Written))->at("a"), "2");

  // The caller's text is used when the array is too short or is no array at all; an array that is
  // too long gets the fixed "fewer elements" message instead.
  const auto fixed = [&](std::string_view t) {
    auto r = read_fixed_array<3>(parsed(t), "an array of length 3", read_u8);
    return r ? std::string("ok") : r.error().message();
  };
  EXPECT_EQ(fixed("[1,2,3]"), "ok");
  EXPECT_EQ(fixed("[1,2]"), "invalid length 2, expected an array of length 3");
  EXPECT_EQ(fixed("[1,2,3,4]"), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(fixed("{}"), "invalid type: map, expected an array of length 3");
}

// The target record for the spec below. Its initializers matter: a field that may be missing keeps
// the value set here, so velocity stays 100 when its key is absent.
struct Sample {
  std::string name;
  std::uint64_t start = 0;
  std::optional<std::string> label;  // optional, kept when missing
  std::optional<std::uint8_t> level;  // optional, needs its element in an array
  std::uint8_t velocity = 100;        // defaulted
};

// The order of these entries is the order of the array form, and it differs from the struct: level
// comes third, before label. "title" is a second accepted key for name, and errors still say
// `name`. Refused fields must be there in both forms; ObjectOnly lets a key be absent from an
// object but not from an array; Default allows both.
const RecordSpec<Sample, 5> sample_spec{
    "Sample",
    {{
        {"name", Missing::Refused, &store_field<&Sample::name, read_text>, "title"},
        {"start", Missing::Refused, &store_field<&Sample::start, read_u64>},
        {"level", Missing::ObjectOnly,
         &store_field<&Sample::level, [](Value&& v) { return read_optional(std::move(v), read_u8); }>},
        {"label", Missing::Default,
         &store_field<&Sample::label, [](Value&& v) { return read_optional(std::move(v), read_text); }>},
        {"velocity", Missing::Default, &store_field<&Sample::velocity, read_u8>},
    }},
};

// Drops the record that was read and keeps only "ok" or the message, for the tables below.
std::string sample_error(std::string_view text, KeyOrder order = KeyOrder::Sorted) {
  auto r = read_record(parsed(text, order), sample_spec);
  return r ? std::string("ok") : r.error().message();
}

TEST(Record, ObjectForm) {
  // The unknown key `extra` is skipped along with its nested value. An explicit null and an absent
  // key both leave an optional empty, as label and level show.
  auto r = read_record(parsed(R"({"start":5,"name":"n","extra":[{"x":[]}],"label":null})"), sample_spec);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, "n");
  EXPECT_EQ(r->start, 5u);
  EXPECT_EQ(r->label, std::nullopt);
  EXPECT_EQ(r->level, std::nullopt);
  EXPECT_EQ(r->velocity, 100);

  // Giving both `title` and `name` is a duplicate, since both fill one field. Default covers an
  // absent key only: a null velocity is still refused, because read_u8 takes no null.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({})", "missing field `name`"},
      {R"({"name":"n"})", "missing field `start`"},
      {R"({"title":"n","start":1})", "ok"},
      {R"({"title":"n","name":"m","start":1})", "duplicate field `name`"},
      // Members are visited in key order: "name" sorts before "start".
      {R"({"start":"s","name":3})", "invalid type: integer `3`, expected a string"},
      // A value error in a present key comes before a missing key.
      {R"({"start":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"name":"n","start":1,"velocity":null})", "invalid type: null, expected u8"},
      {"3", "invalid type: integer `3`, expected struct Sample"},
      {"null", "invalid type: null, expected struct Sample"},
  };
  for (const auto& c : cases) EXPECT_EQ(sample_error(c.text), c.message) << c.text;
}

TEST(Record, ArrayForm) {
  // The third element goes to level, by the spec's order. Label and velocity are left off the end
  // and keep their defaults.
  auto r = read_record(parsed(R"(["n", 5, 7])"), sample_spec);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->level, 7);
  EXPECT_EQ(r->velocity, 100);

  // The shortest accepted array has three elements: `["n", 5]` fails for lack of level, though the
  // same fields in an object would pass. A null in third place is enough. The message names the
  // full count of 5, not the least number needed.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"(["n", 5, null, "l", 9])", "ok"},
      {R"(["n", 5])", "invalid length 2, expected struct Sample with 5 elements"},
      {R"([])", "invalid length 0, expected struct Sample with 5 elements"},
      {R"(["n", 5, null, null, 1, 0])", "invalid length 6, expected fewer elements in array"},
      {R"(["n", 5, 300])", "invalid value: integer `300`, expected u8"},
  };
  for (const auto& c : cases) EXPECT_EQ(sample_error(c.text), c.message) << c.text;
}

// A key repeated in the text reaches the reader only in written order, because sorting keeps just
// the last one. A duplicate is placed at the second key's opening quote, a missing field at the
// object's closing brace, and a wrong type at the value itself.
TEST(Record, WrittenOrderReportsRepeatedKeysWithTheirPlace) {
  auto r = read_record(parsed("{\"name\": \"a\",\n \"start\": 1,\n \"name\": \"b\"}", KeyOrder::Written),
                       sample_spec);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message_with_position(), "duplicate field `name` at line 3 column 2");
  auto m = read_record(parsed("{\"name\": \"a\"\n}", KeyOrder::Written), sample_spec);
  EXPECT_EQ(m.error().message_with_position(), "missing field `start` at line 2 column 1");
  auto t = read_record(parsed("{\"name\": \"a\", \"start\": true}", KeyOrder::Written), sample_spec);
  EXPECT_EQ(t.error().message_with_position(),
            "invalid type: boolean `true`, expected u64 at line 1 column 24");
}

// The count in the message agrees with its noun: "1 element" here, "5 elements" for Sample.
TEST(Record, OneFieldRecordsSayElement) {
  struct One {
    std::uint8_t x = 0;
  };
  const RecordSpec<One, 1> spec{"One", {{{"x", Missing::Refused, &store_field<&One::x, read_u8>}}}};
  EXPECT_EQ(read_record(parsed("[]"), spec).error().message(),
            "invalid length 0, expected struct One with 1 element");
  // The last argument turns the array form off, so an array is refused by its type and the message
  // has no element count.
  const RecordSpec<One, 1> object_only{
      "One", {{{"x", Missing::Refused, &store_field<&One::x, read_u8>}}}, true};
  EXPECT_EQ(read_record(parsed("[1]"), object_only).error().message(),
            "invalid type: sequence, expected struct One");
}

}  // namespace
}  // namespace mln::json
