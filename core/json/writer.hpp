#pragma once
// The JSON writer: builds text in one growing buffer.
//
// Pretty layout (documents, manifests): two spaces per level, each member or
// element on its own line, "key": value with one space after the colon,
// empty containers as {} and [], and no line break after the final brace.
// Compact layout: no blanks at all.
//
// Strings escape the quotation mark and the reverse solidus, use \b \t \n
// \f \r, write other control characters below U+0020 as \u00xx, and pass
// every other byte through unchanged. Floats use number_text.hpp at their
// own width; non-finite ones are written as null.
//
// The writer trusts its caller to balance containers and to give each
// object member a key; a broken sequence is a programming error (asserted).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace mln::json {

enum class Layout : std::uint8_t { Pretty, Compact };

// Appends `s` as a JSON string, quotes included.
void append_quoted(std::string& out, std::string_view s);

class Writer {
 public:
  explicit Writer(Layout layout = Layout::Pretty) : layout_(layout) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next object member.
  void key(std::string_view k);

  void null();
  void boolean(bool b);
  void unsigned_integer(std::uint64_t n);
  void signed_integer(std::int64_t n);
  void number(double v);
  void number(float v);
  void string(std::string_view s);

  // Optional values: null when absent.
  template <class T>
  void optional_number(const std::optional<T>& v) {
    if (v) number(*v); else null();
  }
  void optional_string(const std::optional<std::string>& s) {
    if (s) string(*s); else null();
  }

  // A parsed value as it stands (doubles at float64 width).
  void value(const Value& v);

  const std::string& text() const noexcept { return out_; }
  std::string take() noexcept { return std::move(out_); }
  void reserve(std::size_t n) { out_.reserve(n); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent(std::size_t level);

  Layout layout_;
  std::string out_;
  // Per open container: whether it has an element yet.
  std::vector<std::uint8_t> has_items_;
  bool after_key_ = false;
};

}  // namespace mln::json
