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
