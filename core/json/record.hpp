#pragma once
// Reading records from a value tree.
//
//   DataError              a reading failure: its text, and where it arose
//   describe               how a found value is named in messages
//   read_u8 ... read_text  one value of a field's type
//   read_optional/list/... optional values, lists, text maps, fixed arrays
//   RecordSpec, read_record  a record from an object (by key) or an array
//                          (by position in the declared field order)
//
// Messages are fixed texts that reach users ("invalid type: {}, expected
// {}", "missing field `{}`"...). Readers of trees from KeyOrder::Sorted show
// them bare (message()); readers straight from text in written order add the
// place (message_with_position()).
//
// Object form: each member's key is compared byte for byte with the fields'
// keys (and one optional alias); unknown keys are skipped with their value;
// a field met twice fails with "duplicate field"; after the last member the
// first missing required field in declared order fails with "missing field".
// Array form: one element per field in declared order; a short array leaves
// Missing::Default fields as they are and fails with "invalid length" on any
// other field; extra elements fail with "invalid length" and
// "fewer elements in array".

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/json/value.hpp"

namespace mln::json {

struct DataError {
  std::string text;
  Position position;  // {0, 0} when unknown

  const std::string& message() const noexcept { return text; }
  // "{} at line {} column {}" when the position is known, else the text.
  std::string message_with_position() const;
  friend bool operator==(const DataError& a, const DataError& b) { return a.text == b.text; }
};

template <class T>
using DataResult = Result<T, DataError>;

// "null", "boolean `true`", "integer `-3`", "floating point `1500.0`",
// "string \"a\\\"b\"", "sequence", "map".
std::string describe(const Value& v);

// Short names of the number types in messages.
namespace type_name {
inline constexpr std::string_view u8 = "u8";
inline constexpr std::string_view u16 = "u16";
inline constexpr std::string_view u32 = "u32";
inline constexpr std::string_view u64 = "u64";
inline constexpr std::string_view index = "usize";
inline constexpr std::string_view i32 = "i32";
inline constexpr std::string_view f32 = "f32";
inline constexpr std::string_view f64 = "f64";
inline constexpr std::string_view boolean = "a boolean";
inline constexpr std::string_view text = "a string";
inline constexpr std::string_view sequence = "a sequence";
inline constexpr std::string_view map = "a map";
}  // namespace type_name

DataError invalid_type(const Value& found, std::string_view expected);
DataError invalid_value(const Value& found, std::string_view expected);
DataError invalid_length(std::uint64_t length, std::string_view expected, Position where);
DataError missing_field(std::string_view key, Position where);
DataError duplicate_field(std::string_view key, Position where);

DataResult<std::uint8_t> read_u8(const Value& v);
DataResult<std::uint16_t> read_u16(const Value& v);
DataResult<std::uint32_t> read_u32(const Value& v);
DataResult<std::uint64_t> read_u64(const Value& v);
DataResult<std::size_t> read_index(const Value& v);
DataResult<std::int32_t> read_i32(const Value& v);
DataResult<float> read_f32(const Value& v);
DataResult<double> read_f64(const Value& v);
DataResult<bool> read_boolean(const Value& v);
DataResult<std::string> read_text(Value&& v);
// An object whose values are all strings.
DataResult<std::map<std::string, std::string>> read_text_map(Value&& v);

// Reader adaptors: `read` is any callable taking Value&& and returning a
// DataResult<T>.
template <class F>
using ReadValueType = typename std::invoke_result_t<F, Value&&>::value_type;

template <class F>
DataResult<std::optional<ReadValueType<F>>> read_optional(Value&& v, F&& read) {
  if (v.is_null()) return std::optional<ReadValueType<F>>();
  auto r = read(std::move(v));
  if (!r) return std::unexpected(std::move(r.error()));
  return std::optional<ReadValueType<F>>(std::move(*r));
}

template <class F>
DataResult<std::vector<ReadValueType<F>>> read_list(Value&& v, F&& read) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, type_name::sequence));
  Array& elements = v.as_array();
  std::vector<ReadValueType<F>> out;
  out.reserve(elements.size());
  for (Value& e : elements) {
    auto r = read(std::move(e));
    if (!r) return std::unexpected(std::move(r.error()));
    out.push_back(std::move(*r));
    e = Value();  // release the element's subtree once read
  }
  return out;
}

// An array of exactly N elements; `expected` names it ("an array of length 3").
template <std::size_t N, class F>
DataResult<std::array<ReadValueType<F>, N>> read_fixed_array(Value&& v, std::string_view expected,
                                                             F&& read) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, expected));
  Array& elements = v.as_array();
  std::array<ReadValueType<F>, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= elements.size()) return std::unexpected(invalid_length(i, expected, v.position()));
    auto r = read(std::move(elements[i]));
    if (!r) return std::unexpected(std::move(r.error()));
    out[i] = std::move(*r);
  }
  if (elements.size() > N) {
    return std::unexpected(invalid_length(elements.size(), "fewer elements in array", v.position()));
  }
  return out;
}

// What a field becomes when its key is missing from an object or its
// element from the end of an array.
enum class Missing : std::uint8_t {
  Refused,     // "missing field" / "invalid length"
  Default,     // keeps the record's initial value in both forms
  ObjectOnly,  // keeps the initial value in an object; an array must hold it (as null when absent)
};

template <class R>
struct Field {
  std::string_view key;
  Missing missing;
  DataResult<void> (*read)(R& record, Value&& v);
  std::string_view alias = {};  // a second key answering to this field
};

template <class R, std::size_t N>
struct RecordSpec {
  std::string_view name;  // "LoopRegion": messages say "struct LoopRegion"
  std::array<Field<R>, N> fields;
  bool object_only = false;
  // Replaces the key comparison when set: the field index of a key, or
  // nullopt to skip it.
  std::optional<std::size_t> (*match)(std::string_view key) = nullptr;
};

namespace detail {
DataError record_type_error(const Value& found, std::string_view name);
DataError record_length_error(std::size_t at, std::string_view name, std::size_t fields,
                              Position where);
}  // namespace detail

// Reads the record from an object or (unless object_only) an array, starting
// from `record`, which holds the values missing fields keep.
template <class R, std::size_t N>
DataResult<R> read_record(Value&& v, const RecordSpec<R, N>& spec, R record = R{}) {
  if (v.is_object()) {
    Object& object = v.as_object();
    std::array<bool, N> seen{};
    for (Member& m : object.members) {
      std::size_t i = N;
      if (spec.match != nullptr) {
        if (const auto found = spec.match(m.key)) i = *found;
      } else {
        for (std::size_t f = 0; f < N; ++f) {
          const Field<R>& field = spec.fields[f];
          if (field.key == m.key || (!field.alias.empty() && field.alias == m.key)) {
            i = f;
            break;
          }
        }
      }
      if (i >= N) continue;
      if (seen[i]) return std::unexpected(duplicate_field(spec.fields[i].key, m.key_position));
      seen[i] = true;
      if (auto r = spec.fields[i].read(record, std::move(m.value)); !r) {
        return std::unexpected(std::move(r.error()));
      }
      m.value = Value();
    }
    for (std::size_t f = 0; f < N; ++f) {
      if (!seen[f] && spec.fields[f].missing == Missing::Refused) {
        return std::unexpected(missing_field(spec.fields[f].key, object.end));
      }
    }
    return record;
  }
  if (v.is_array() && !spec.object_only) {
    Array& elements = v.as_array();
    for (std::size_t f = 0; f < N; ++f) {
      if (f < elements.size()) {
        if (auto r = spec.fields[f].read(record, std::move(elements[f])); !r) {
          return std::unexpected(std::move(r.error()));
        }
        elements[f] = Value();
      } else if (spec.fields[f].missing != Missing::Default) {
        return std::unexpected(detail::record_length_error(f, spec.name, N, v.position()));
      }
    }
    if (elements.size() > N) {
      return std::unexpected(
          invalid_length(elements.size(), "fewer elements in array", v.position()));
    }
    return record;
  }
  return std::unexpected(detail::record_type_error(v, spec.name));
}

// A field reader that stores what `Read` gives into `record.*Member`:
//   Field<LoopRegion>{"startMs", Missing::Refused, &store_field<&LoopRegion::start_ms, read_u64>}
// `Read` is a function (or captureless lambda) taking the value.
template <auto Member, auto Read, class R>
DataResult<void> store_field(R& record, Value&& v) {
  auto r = Read(std::move(v));
  if (!r) return std::unexpected(std::move(r.error()));
  record.*Member = std::move(*r);
  return {};
}

}  // namespace mln::json
