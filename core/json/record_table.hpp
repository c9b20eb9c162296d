#pragma once
// Field tables of stored JSON records: one table per record names each
// field's key, what reading makes of a missing key, how the value is read
// and written, and whether an absent value is written at all. The writer
// and the reader's RecordSpec both come from the table, so a key is spelled
// once and the positional form follows the written order.
//
//   write_value, write_as    values by their type; records by a given writer
//   read_optional_of, read_list_of   reader adaptors for table entries
//   member                   how one member is read, written and found present
//   FieldEntry, RecordTable  the table; write_fields writes a record by it
//
// Plain functions and constant tables: callable from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace mln::json {

inline void write_value(Writer& w, bool b) { w.boolean(b); }
inline void write_value(Writer& w, std::int32_t n) { w.signed_integer(n); }
inline void write_value(Writer& w, std::uint8_t n) { w.unsigned_integer(n); }
inline void write_value(Writer& w, std::uint16_t n) { w.unsigned_integer(n); }
inline void write_value(Writer& w, std::uint32_t n) { w.unsigned_integer(n); }
inline void write_value(Writer& w, std::uint64_t n) { w.unsigned_integer(n); }
inline void write_value(Writer& w, float v) { w.number(v); }  // at float32 width
inline void write_value(Writer& w, double v) { w.number(v); }
inline void write_value(Writer& w, const std::string& s) { w.string(s); }

// The writer of values that are not records.
inline constexpr auto write_plain = [](Writer& w, const auto& v) { write_value(w, v); };

// `v` with `Write` for the value inside: an absent optional as null, a list
// or fixed array as an array, a text-keyed map as an object in key order.
template <auto Write, class T>
void write_as(Writer& w, const T& v);
template <auto Write, class T>
void write_as(Writer& w, const std::optional<T>& v);
template <auto Write, class T>
void write_as(Writer& w, const std::vector<T>& items);
template <auto Write, class T, std::size_t N>
void write_as(Writer& w, const std::array<T, N>& items);
template <auto Write, class T>
void write_as(Writer& w, const std::map<std::string, T>& entries);

template <auto Write, class T>
void write_as(Writer& w, const T& v) {
  Write(w, v);
}

template <auto Write, class T>
void write_as(Writer& w, const std::optional<T>& v) {
  if (v) write_as<Write>(w, *v); else w.null();
}

template <auto Write, class T>
void write_as(Writer& w, const std::vector<T>& items) {
  w.begin_array();
  for (const T& item : items) write_as<Write>(w, item);
  w.end_array();
}

template <auto Write, class T, std::size_t N>
void write_as(Writer& w, const std::array<T, N>& items) {
  w.begin_array();
  for (const T& item : items) write_as<Write>(w, item);
  w.end_array();
}

template <auto Write, class T>
void write_as(Writer& w, const std::map<std::string, T>& entries) {
  w.begin_object();
  for (const auto& [key, value] : entries) {
    w.key(key);
    write_as<Write>(w, value);
  }
  w.end_object();
}

template <auto Read>
auto read_optional_of(Value&& v) { return read_optional(std::move(v), Read); }

template <auto Read>
auto read_list_of(Value&& v) { return read_list(std::move(v), Read); }

template <class T>
constexpr bool has_value(const T&) { return true; }
template <class T>
constexpr bool has_value(const std::optional<T>& v) { return v.has_value(); }

// Present unless an absent optional: what Written::WhenPresent tests.
inline constexpr auto is_present = [](const auto& v) { return has_value(v); };

template <class M>
struct RecordOf;
template <class T, class R>
struct RecordOf<T R::*> {
  using type = R;
};

// How one member of a record is read, written and found present.
template <class R>
struct MemberAccess {
  DataResult<void> (*read)(R& record, Value&& v);
  void (*write)(Writer& w, const R& record);
  bool (*present)(const R& record);
};

// `Member` read with `Read` and written with `Write`: a nested record's
// writer, applied inside optionals, lists and maps by write_as. `Present`
// tells Written::WhenPresent whether the key is written.
template <auto Member, auto Read, auto Write = write_plain, auto Present = is_present,
          class R = typename RecordOf<decltype(Member)>::type>
constexpr MemberAccess<R> member{
    &store_field<Member, Read, R>,
    [](Writer& w, const R& record) { write_as<Write>(w, record.*Member); },
    [](const R& record) -> bool { return Present(record.*Member); },
};

enum class Written : std::uint8_t {
  Always,       // an absent optional value as null
  WhenPresent,  // a value not present leaves its key out
};

template <class R>
struct FieldEntry {
  std::string_view key;
  Missing missing;  // what reading makes of an absent key
  MemberAccess<R> access;
  Written written = Written::Always;
};

// The fields of a record in declared order: the writer emits them in this
// order and the reader's spec (the positional form included) follows it.
template <class R, std::size_t N>
struct RecordTable {
  constexpr RecordTable(std::string_view name, std::array<FieldEntry<R>, N> entries,
                        bool object_only = false,
                        std::optional<std::size_t> (*match)(std::string_view) = nullptr)
      : fields(entries), spec{name, {}, object_only, match} {
    for (std::size_t i = 0; i < N; ++i) {
      spec.fields[i] = {fields[i].key, fields[i].missing, fields[i].access.read};
    }
  }

  std::array<FieldEntry<R>, N> fields;
  RecordSpec<R, N> spec;
};

template <class R, std::size_t N>
void write_fields(Writer& w, const R& record, const RecordTable<R, N>& table) {
  w.begin_object();
  for (const FieldEntry<R>& field : table.fields) {
    if (field.written == Written::WhenPresent && !field.access.present(record)) continue;
    w.key(field.key);
    field.access.write(w, record);
  }
  w.end_object();
}

}  // namespace mln::json
