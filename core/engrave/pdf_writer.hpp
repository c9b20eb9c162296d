#pragma once
// A small PDF object writer: numbered objects in ascending order, no object
// streams, and a cross-reference stream at the end.
//
//   PdfValue      null, boolean, integer, real, name, string, reference, array, dictionary
//   PdfDocument   reserve/add/set objects, trailer entries, write the file

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mln::engrave {

struct PdfName {
  std::string name;
  friend bool operator==(const PdfName&, const PdfName&) = default;
};

struct PdfString {
  std::string bytes;
  bool hex = false;  // <...> instead of (...)
  friend bool operator==(const PdfString&, const PdfString&) = default;
};

struct PdfRef {
  std::uint32_t number = 0;
  friend bool operator==(const PdfRef&, const PdfRef&) = default;
};

struct PdfValue;
struct PdfDictEntry;
using PdfArray = std::vector<PdfValue>;

struct PdfDict {
  std::vector<PdfDictEntry> entries;

  // Defined where PdfDictEntry is complete: clang will not make the implicit
  // ones over the incomplete element type.
  PdfDict();
  PdfDict(const PdfDict&);
  PdfDict(PdfDict&&) noexcept;
  PdfDict& operator=(const PdfDict&);
  PdfDict& operator=(PdfDict&&) noexcept;
  ~PdfDict();
  PdfDict& add(std::string key, PdfValue value);
  friend bool operator==(const PdfDict&, const PdfDict&);
};

struct PdfValue {
  std::variant<std::monostate, bool, std::int64_t, float, PdfName, PdfString, PdfRef, PdfArray, PdfDict> value;

  PdfValue() = default;
  PdfValue(bool v) : value(v) {}
  PdfValue(int v) : value(std::int64_t{v}) {}
  PdfValue(std::int64_t v) : value(v) {}
  PdfValue(std::size_t v) : value(static_cast<std::int64_t>(v)) {}
  PdfValue(float v) : value(v) {}
  PdfValue(PdfName v) : value(std::move(v)) {}
  PdfValue(PdfString v) : value(std::move(v)) {}
  PdfValue(PdfRef v) : value(v) {}
  PdfValue(PdfArray v) : value(std::move(v)) {}
  PdfValue(PdfDict v) : value(std::move(v)) {}
  friend bool operator==(const PdfValue&, const PdfValue&) = default;
};

struct PdfDictEntry {
  std::string key;
  PdfValue value;
  friend bool operator==(const PdfDictEntry&, const PdfDictEntry&) = default;
};

PdfName pdf_name(std::string_view name);
PdfString pdf_literal(std::string_view bytes);

// Appends the PDF syntax of a value: reals in plain notation from their
// shortest text, literal strings with ( ) \ escaped and control bytes octal.
void write_pdf_value(std::string& out, const PdfValue& value);

struct PdfStream {
  PdfDict dict;       // Length is added when written
  std::string data;
};

using PdfObject = std::variant<PdfValue, PdfStream>;

class PdfDocument {
 public:
  explicit PdfDocument(std::string version) : version_(std::move(version)) {}

  std::uint32_t reserve();
  std::uint32_t add(PdfObject object);
  void set(std::uint32_t number, PdfObject object);
  void set_trailer(std::string key, PdfValue value);

  // The whole file. Every reserved object must have been set.
  std::vector<std::byte> write() const;

 private:
  std::string version_;
  std::vector<std::optional<PdfObject>> objects_;  // object n at n - 1
  PdfDict trailer_;
};

}  // namespace mln::engrave
