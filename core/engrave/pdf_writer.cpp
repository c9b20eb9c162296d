/*
 * Serializes numbered PDF objects and the values inside them into a complete file in memory. A
 * caller adds objects directly, or reserves a number first so that others can refer to it before
 * its content is set. Writing emits the objects in number order, notes the byte offset of each,
 * and ends with a cross-reference stream whose dictionary also carries the trailer entries. The
 * offsets are positions in the output string, so nothing may be inserted ahead of text already
 * written.
 */
#include "core/engrave/pdf_writer.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "core/base/float_text.hpp"

namespace mln::engrave {
namespace {

// True for characters a name may hold as they are. The rest, '#' included, are written as '#' and
// two hex digits, so "A B" becomes /A#20B.
bool is_regular_name_char(unsigned char c) noexcept {
  if (c < 0x21 || c > 0x7E) return false;
  constexpr std::string_view kDelimiters = "()<>[]{}/%#";
  return kDelimiters.find(static_cast<char>(c)) == std::string_view::npos;
}

// One overload for each alternative of PdfValue. Arrays and dictionaries recurse through
// write_pdf_value, so nesting depth is stack depth.
struct ValueWriter {
  std::string& out;

  void operator()(std::monostate) const { out += "null"; }
  void operator()(bool v) const { out += v ? "true" : "false"; }
  void operator()(std::int64_t v) const { out += fmt::format("{}", v); }
  void operator()(float v) const { out += plain_text(v == 0.0f ? 0.0f : v); }  // no "-0"
  void operator()(const PdfName& v) const {
    out += '/';
    for (const char ch : v.name) {
      const auto c = static_cast<unsigned char>(ch);
      if (is_regular_name_char(c)) {
        out += ch;
      } else {
        out += fmt::format("#{:02X}", c);
      }
    }
  }
  void operator()(const PdfString& v) const {
    if (v.hex) {
      out += '<';
      for (const char ch : v.bytes) out += fmt::format("{:02X}", static_cast<unsigned char>(ch));
      out += '>';
      return;
    }
    out += '(';
    for (const char ch : v.bytes) {
      // Where char is signed, a byte such as 0xE9 would be negative and pass the control byte test
      // below.
      const auto c = static_cast<unsigned char>(ch);
      if (ch == '(' || ch == ')' || ch == '\\') {
        out += '\\';
        out += ch;
      } else if (c < 0x20) {
        // Three digits each time, so a digit that follows is not read as part of the escape: a
        // newline and then "1" give \0121.
        out += fmt::format("\\{:03o}", c);
      } else {
        out += ch;
      }
    }
    out += ')';
  }
  void operator()(const PdfRef& v) const { out += fmt::format("{} 0 R", v.number); }
  void operator()(const PdfArray& v) const {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out += ' ';
      write_pdf_value(out, v[i]);
    }
    out += ']';
  }
  void operator()(const PdfDict& v) const {
    out += "<<";
    for (std::size_t i = 0; i < v.entries.size(); ++i) {
      const PdfDictEntry& entry = v.entries[i];
      if (i > 0) out += ' ';
      (*this)(PdfName{entry.key});
      out += ' ';
      write_pdf_value(out, entry.value);
    }
    out += ">>";
  }
};

// High byte first: 300 in two bytes is 01 2C. The value must fit, since higher bits are dropped.
void put_be(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

PdfDict::PdfDict() = default;
PdfDict::PdfDict(const PdfDict&) = default;
PdfDict::PdfDict(PdfDict&&) noexcept = default;
PdfDict& PdfDict::operator=(const PdfDict&) = default;
PdfDict& PdfDict::operator=(PdfDict&&) noexcept = default;
PdfDict::~PdfDict() = default;

// Keeps insertion order and does not look for an existing key; adding a key twice writes it twice.
PdfDict& PdfDict::add(std::string key, PdfValue value) {
  entries.push_back(PdfDictEntry{std::move(key), std::move(value)});
  return *this;
}

// Order counts: the same entries added in another order compare unequal.
bool operator==(const PdfDict& a, const PdfDict& b) { return a.entries == b.entries; }

PdfName pdf_name(std::string_view name) { return PdfName{std::string(name)}; }
PdfString pdf_literal(std::string_view bytes) { return PdfString{std::string(bytes), false}; }

void write_pdf_value(std::string& out, const PdfValue& value) { std::visit(ValueWriter{out}, value.value); }

// Leaves an empty slot that set must fill before write, which throws otherwise. Numbers start at
// 1, so the new size is the new number.
std::uint32_t PdfDocument::reserve() {
  objects_.emplace_back();
  return static_cast<std::uint32_t>(objects_.size());
}

std::uint32_t PdfDocument::add(PdfObject object) {
  objects_.emplace_back(std::move(object));
  return static_cast<std::uint32_t>(objects_.size());
}

// Number 0 wraps to a huge index, so at() throws for it as for a number not yet handed out.
void PdfDocument::set(std::uint32_t number, PdfObject object) { objects_.at(number - 1) = std::move(object); }

void PdfDocument::set_trailer(std::string key, PdfValue value) { trailer_.add(std::move(key), std::move(value)); }

std::vector<std::byte> PdfDocument::write() const {
  // The second line is a comment of bytes above 0x7F, the usual sign to tools that the file is
  // binary.
  std::string out = fmt::format("%PDF-{}\n%\xBB\xAD\xC0\xDE\n", version_);
  std::vector<std::uint64_t> offsets;
  offsets.reserve(objects_.size() + 1);
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    if (!objects_[i]) throw std::logic_error("PDF object reserved but never stored");
    // Taken before the object header is appended, because a reader expects "n 0 obj" at this
    // offset.
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n", i + 1);
    if (const auto* value = std::get_if<PdfValue>(&*objects_[i])) {
      write_pdf_value(out, *value);
      out += '\n';
    } else {
      const auto& stream = std::get<PdfStream>(*objects_[i]);
      // A copy, so that Length does not pile up in the stored dictionary when write is called
      // again.
      PdfDict dict = stream.dict;
      dict.add("Length", stream.data.size());
      write_pdf_value(out, dict);
      out += "\nstream\n";
      out += stream.data;
      out += "\nendstream\n";
    }
    out += "endobj\n";
  }

  const std::size_t xref_number = objects_.size() + 1;
  // Entry 0 counts too: with three objects the cross-reference stream is number 4 and Size is 5.
  const std::size_t size = xref_number + 1;
  const std::uint64_t xref_offset = out.size();
  offsets.push_back(xref_offset);
  std::string entries;
  // Entry 0 heads the list of free objects: type 0, next free object 0, generation 65535.
  put_be(entries, 0, 1);
  put_be(entries, 0, 4);
  put_be(entries, 65535, 2);
  // Seven bytes an entry, in the 1, 4 and 2 byte fields that W declares below; type 1 is an object
  // at a byte offset.
  for (const std::uint64_t offset : offsets) {
    put_be(entries, 1, 1);
    put_be(entries, offset, 4);
    put_be(entries, 0, 2);
  }
  PdfDict dict = trailer_;
  dict.add("Type", pdf_name("XRef"))
      .add("Size", size)
      .add("W", PdfArray{1, 4, 2})
      .add("Index", PdfArray{0, size})
      .add("Length", entries.size());
  out += fmt::format("{} 0 obj\n", xref_number);
  write_pdf_value(out, dict);
  out += "\nstream\n";
  out += entries;
  out += "\nendstream\nendobj\n";
  out += fmt::format("startxref\n{}\n%%EOF\n", xref_offset);

  std::vector<std::byte> bytes(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) bytes[i] = static_cast<std::byte>(out[i]);
  return bytes;
}

}  // namespace mln::engrave
