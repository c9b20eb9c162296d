#pragma once
// UI texts in ten languages: catalogues of keyed texts compiled into the
// program, the lookup with its English and key fallbacks, the kit's own
// catalogue, and the small helpers that localise numbers and fill
// placeholders ("{count}").

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessel {

enum class Language : std::uint8_t { En, ZhCn, ZhHant, Ja, Ko, De, Fr, Es, Pt, Ru };
inline constexpr std::uint8_t language_count = 10;
inline constexpr std::uint8_t language_none = 10;  // an optional Language's "none"

inline constexpr std::array<std::string_view, language_count> language_codes = {
    "en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru"};

// Out-of-range values read as English.
std::string_view language_code(Language language) noexcept;
std::optional<Language> language_from_code(std::string_view code) noexcept;
std::optional<Language> language_from_byte(std::uint8_t byte) noexcept;

struct CatalogEntry {
  std::string_view key;
  std::string_view text;
};

struct LanguageTable {
  std::span<const CatalogEntry> entries;
  Language language = Language::En;
};

// A view over one catalogue, built by the caller for each lookup.
struct Catalog {
  std::span<const CatalogEntry> fallback;  // English
  std::span<const LanguageTable> tables;   // the other languages
  std::uint8_t active = 0;                 // a Language, or 10 for none
};

// The active language's text, else the English one, else the key itself.
std::string_view translate(const Catalog& catalog, std::string_view key) noexcept;

// One key of a catalogue's source with its text in every language, in
// Language order. Every catalogue of the program is written as such rows.
struct CatalogRow {
  std::string_view key;
  std::array<std::string_view, language_count> text;
};

// A catalogue compiled from its rows: one entry table per language, all in
// the rows' order, and the lookup view over them. A row short of a language
// or a key listed twice fails the build. The tables point into the object
// itself, so it lives in a constant and is never copied. The constructor is
// constexpr, not consteval: clang evaluates an immediate constructor call on
// a temporary, and a pointer into a temporary is no constant.
template <std::size_t N>
class CatalogTables {
 public:
  constexpr explicit CatalogTables(const CatalogRow (&rows)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (rows[j].key == rows[i].key) throw "a catalogue key is listed twice";
      }
      for (std::size_t l = 0; l < language_count; ++l) {
        if (rows[i].text[l].data() == nullptr) throw "a catalogue row lacks a language";
        entries_[l][i] = {rows[i].key, rows[i].text[l]};
      }
    }
    for (std::size_t l = 1; l < language_count; ++l) tables_[l - 1] = {entries_[l], static_cast<Language>(l)};
  }
  CatalogTables(const CatalogTables&) = delete;
  CatalogTables& operator=(const CatalogTables&) = delete;

  // `active` is a Language, or 10 for none.
  constexpr Catalog catalog(std::uint8_t active) const noexcept { return {entries_[0], tables_, active}; }
  // Out-of-range languages read as English.
  constexpr std::span<const CatalogEntry> entries(Language language) const noexcept {
    const auto l = static_cast<std::size_t>(language);
    return entries_[l < language_count ? l : 0];
  }
  // The text of a key the catalogue must hold, for tables built at compile time.
  consteval std::string_view required(std::string_view key, std::size_t language) const {
    for (const CatalogEntry& e : entries_[language]) {
      if (e.key == key) return e.text;
    }
    throw "a required catalogue key is missing";
  }

 private:
  std::array<std::array<CatalogEntry, N>, language_count> entries_{};
  std::array<LanguageTable, language_count - 1> tables_{};
};

// A record of named texts (a dialog's or the updater's words) filled from a
// catalogue: one record per language, each field the text of its key.
template <class Record>
struct RecordField {
  std::string_view key;
  std::string_view Record::*text;
};

template <class Record, std::size_t N, std::size_t F>
consteval std::array<Record, language_count> catalog_records(const CatalogTables<N>& tables,
                                                             const std::array<RecordField<Record>, F>& fields) {
  std::array<Record, language_count> records{};
  for (std::size_t l = 0; l < language_count; ++l) {
    for (const RecordField<Record>& f : fields) records[l].*f.text = tables.required(f.key, l);
  }
  return records;
}

// The kit's own catalogue.
Catalog kit_catalog(std::uint8_t active) noexcept;
std::string_view kit_text(std::uint8_t language, std::string_view key) noexcept;
std::span<const CatalogEntry> kit_catalog_entries(Language language) noexcept;

// Every occurrence of "{name}" replaced by value.
std::string fill_placeholder(std::string_view text, std::string_view name, std::string_view value);
// The first "." of a plain number as "," for the languages that write a
// decimal comma; any other text is returned unchanged.
std::string localize_decimal(std::uint8_t language, std::string text);
// "42%", or "42\u00A0%" where a no-break space precedes the sign.
std::string format_percent(std::uint8_t language, std::uint32_t percent);
// The value with exactly `precision` fraction digits, "+" for values above
// 0.0005 when asked, then one space and the unit when there is one.
std::string format_value_with_unit(std::uint16_t precision, std::optional<std::string_view> unit, bool plus_sign,
                                   const std::function<std::string(double)>& custom, double value);

}  // namespace tessel
