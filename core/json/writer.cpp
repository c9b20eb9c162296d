/*
 * Builds JSON text by appending to one buffer, with separators decided in one place. Each key and
 * each value first passes through before_value, which reads the stack of open containers and the
 * after-key flag to choose a comma, a line break or nothing. Opening a container pushes a level
 * and closing pops it. A parsed tree is written by recursion through the same public methods a
 * caller uses.
 */
#include "core/json/writer.hpp"

#include <cassert>
#include <charconv>

#include "core/json/number_text.hpp"

namespace mln::json {

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // Start of the plain bytes not yet copied. For ab"c the quote at i = 2 flushes ab and moves run
  // to 3; the append after the loop writes c.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Without the unsigned cast, bytes from 0x80 up could be negative and be taken for control
    // characters.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void Writer::newline_indent(std::size_t level) {
  out_ += '\n';
  out_.append(level * 2, ' ');
}

void Writer::before_value() {
  // The key has already written the member's comma and line break, so its value follows directly.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;  // the top-level value
  if (has_items_.back()) out_ += ',';
  has_items_.back() = 1;
  if (layout_ == Layout::Pretty) newline_indent(has_items_.size());
}

void Writer::open(char bracket) {
  // Must come before the push: it marks the parent as having an item, and after the push it would
  // mark the new container instead.
  before_value();
  out_ += bracket;
  has_items_.push_back(0);
}

void Writer::close(char bracket) {
  assert(!has_items_.empty() && !after_key_);
  // Read before the pop discards it. The pop then comes before the indent, so the closing bracket
  // lines up with the parent's level.
  const bool had_items = has_items_.back() != 0;
  has_items_.pop_back();
  if (had_items && layout_ == Layout::Pretty) newline_indent(has_items_.size());
  out_ += bracket;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view k) {
  assert(!has_items_.empty() && !after_key_);
  before_value();
  append_quoted(out_, k);
  out_ += layout_ == Layout::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::unsigned_integer(std::uint64_t n) {
  before_value();
  // A 64-bit integer needs at most 20 characters, sign included, so to_chars cannot run out of
  // room.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}

void Writer::signed_integer(std::int64_t n) {
  before_value();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}

void Writer::number(double v) {
  before_value();
  append_number_text(out_, v);
}

void Writer::number(float v) {
  before_value();
  append_number_text(out_, v);
}

void Writer::string(std::string_view s) {
  before_value();
  append_quoted(out_, s);
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: null(); break;
    case Kind::Boolean: boolean(v.as_boolean()); break;
    case Kind::Unsigned: unsigned_integer(v.as_unsigned()); break;
    case Kind::Negative: signed_integer(v.as_negative()); break;
    case Kind::Double: number(v.as_double()); break;
    case Kind::String: string(v.as_string()); break;
    case Kind::Array:
      begin_array();
      for (const Value& e : v.as_array()) value(e);
      end_array();
      break;
    case Kind::Object:
      begin_object();
      for (const Member& m : v.as_object().members) {
        key(m.key);
        value(m.value);
      }
      end_object();
      break;
  }
}

}  // namespace mln::json
