/*
 * Converts single values of a parsed tree to C++ types and words the errors for those that do not
 * fit. Each reader goes by the value's kind: a wrong kind gives invalid_type, an integer outside
 * the target's range gives invalid_value, and both carry the position of the value found. The
 * integer readers share one template, and describe() supplies the words for the found value in
 * both messages.
 */
#include "core/json/record.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/base/utf8_text.hpp"
#include "core/json/number_text.hpp"
#include "core/json/writer.hpp"

namespace mln::json {

std::string DataError::message_with_position() const {
  // The parser counts lines from 1, which leaves 0 free to mark an unknown place.
  if (position.line == 0) return text;
  return fmt::format("{} at line {} column {}", text, position.line, position.column);
}

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Boolean: return fmt::format("boolean `{}`", v.as_boolean());
    case Kind::Unsigned: return fmt::format("integer `{}`", v.as_unsigned());
    case Kind::Negative: return fmt::format("integer `{}`", v.as_negative());
    // number_text writes a point or an exponent for finite values, so the double 3 shows as `3.0`
    // and cannot be mistaken for an integer.
    case Kind::Double: return fmt::format("floating point `{}`", number_text(v.as_double()));
    case Kind::String: {
      std::string out = "string \"";
      for (const char c : v.as_string()) {
        // Escaping keeps the closing quote unambiguous when the text itself holds quotes or
        // backslashes.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
      return quote_safe_text(out);
    }
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

DataError invalid_type(const Value& found, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", describe(found), expected), found.position()};
}

// For a value of the right kind but the wrong size: 300 read as u8 gives "invalid value: integer
// `300`, expected u8".
DataError invalid_value(const Value& found, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", describe(found), expected),
          found.position()};
}

DataError invalid_length(std::uint64_t length, std::string_view expected, Position where) {
  return {fmt::format("invalid length {}, expected {}", length, expected), where};
}

DataError missing_field(std::string_view key, Position where) {
  return {fmt::format("missing field `{}`", key), where};
}

DataError duplicate_field(std::string_view key, Position where) {
  return {fmt::format("duplicate field `{}`", key), where};
}

namespace {

// Goes by how the number is held, not by its value: "3.0", "1e3" and integers too large for 64
// bits arrive from the parser as doubles and fail with invalid_type.
template <class T>
DataResult<T> read_integer(const Value& v, std::string_view name) {
  switch (v.kind()) {
    case Kind::Unsigned: {
      const std::uint64_t n = v.as_unsigned();
      // The limit is widened instead of n being narrowed; cast to u8 first, 300 would turn into 44
      // and pass.
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return std::unexpected(invalid_value(v, name));
      }
      return static_cast<T>(n);
    }
    case Kind::Negative: {
      const std::int64_t n = v.as_negative();
      if constexpr (std::is_unsigned_v<T>) {
        // The parser holds "-0" as unsigned 0, so that text does not end up here and reads as 0.
        return std::unexpected(invalid_value(v, name));
      } else {
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
          return std::unexpected(invalid_value(v, name));
        }
        return static_cast<T>(n);
      }
    }
    default: return std::unexpected(invalid_type(v, name));
  }
}

}  // namespace

DataResult<std::uint8_t> read_u8(const Value& v) { return read_integer<std::uint8_t>(v, type_name::u8); }
DataResult<std::uint16_t> read_u16(const Value& v) { return read_integer<std::uint16_t>(v, type_name::u16); }
DataResult<std::uint32_t> read_u32(const Value& v) { return read_integer<std::uint32_t>(v, type_name::u32); }
DataResult<std::uint64_t> read_u64(const Value& v) { return read_integer<std::uint64_t>(v, type_name::u64); }
DataResult<std::size_t> read_index(const Value& v) { return read_integer<std::size_t>(v, type_name::index); }
DataResult<std::int32_t> read_i32(const Value& v) { return read_integer<std::int32_t>(v, type_name::i32); }

DataResult<double> read_f64(const Value& v) {
  switch (v.kind()) {
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    case Kind::Unsigned: return static_cast<double>(v.as_unsigned());
    case Kind::Negative: return static_cast<double>(v.as_negative());
    case Kind::Double: return v.as_double();
    default: return std::unexpected(invalid_type(v, type_name::f64));
  }
}

DataResult<float> read_f32(const Value& v) {
  switch (v.kind()) {
    // Needs no range test: a 64-bit magnitude is at most about 1.8e19, far below the largest
    // float, about 3.4e38.
    case Kind::Unsigned: return static_cast<float>(v.as_unsigned());
    case Kind::Negative: return static_cast<float>(v.as_negative());
    case Kind::Double: {
      // The nearest float; magnitudes past the largest float round to an
      // infinity, as IEEE rounding does (the cast alone would be undefined).
      const double d = v.as_double();
      // Lies exactly between FLT_MAX and 2^128. A tie rounds to the even neighbour, here upwards,
      // so the tests below include the bound itself.
      constexpr double overflow = 0x1.ffffffp127;  // halfway past FLT_MAX
      if (d >= overflow) return std::numeric_limits<float>::infinity();
      if (d <= -overflow) return -std::numeric_limits<float>::infinity();
      return static_cast<float>(d);
    }
    default: return std::unexpected(invalid_type(v, type_name::f32));
  }
}

DataResult<bool> read_boolean(const Value& v) {
  if (v.kind() != Kind::Boolean) return std::unexpected(invalid_type(v, type_name::boolean));
  return v.as_boolean();
}

DataResult<std::string> read_text(Value&& v) {
  // The kind is checked before anything is moved out, so on failure v is still whole for the
  // message.
  if (!v.is_string()) return std::unexpected(invalid_type(v, type_name::text));
  return std::move(v.as_string());
}

DataResult<std::map<std::string, std::string>> read_text_map(Value&& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, type_name::map));
  std::map<std::string, std::string> out;
  for (Member& m : v.as_object().members) {
    auto text = read_text(std::move(m.value));
    if (!text) return std::unexpected(std::move(text.error()));
    // With a tree in written order a repeated key keeps its last value, the same outcome as
    // KeyOrder::Sorted gives.
    out.insert_or_assign(std::move(m.key), std::move(*text));
  }
  return out;
}

namespace detail {

DataError record_type_error(const Value& found, std::string_view name) {
  // The record's name goes in as the expected type, as in "invalid type: sequence, expected struct
  // LoopRegion" for an object-only record given an array.
  return invalid_type(found, fmt::format("struct {}", name));
}

// `at` is the index of the first field that an array may not leave out. It can exceed the number
// of elements: with two elements, a Default field at index 2 is passed over and a Refused one at
// index 3 reports 3.
DataError record_length_error(std::size_t at, std::string_view name, std::size_t fields,
                              Position where) {
  return invalid_length(at,
                        fmt::format("struct {} with {} element{}", name, fields,
                                    fields == 1 ? "" : "s"),
                        where);
}

}  // namespace detail

}  // namespace mln::json
