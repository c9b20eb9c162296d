/*
 * Translates between the kit's language values and their stored names, native names and codes
 * through one constant table. A row's index is the language's number, so forward lookups index the
 * table, and the reverse lookup scans the names and casts the index back. Reordering the rows
 * would therefore break both directions.
 */
#include "app/state/app_locale.hpp"

namespace mln::app {
namespace {

struct LocaleRow {
  std::string_view name;
  std::string_view native_name;
  std::string_view code;
};

// In the kit's language order.
constexpr std::array<LocaleRow, tessel::language_count> locale_rows = {{
    {"En", "English", "en"},
    {"ZhHans", "简体中文", "zh-CN"},
    {"ZhHant", "繁體中文", "zh-TW"},
    {"Ja", "日本語", "ja"},
    {"Ko", "한국어", "ko"},
    {"De", "Deutsch", "de"},
    {"Fr", "Français", "fr"},
    {"Es", "Español", "es"},
    {"Pt", "Português", "pt"},
    {"Ru", "Русский", "ru"},
}};

const LocaleRow& row(Language language) noexcept {
  const auto i = static_cast<std::size_t>(language);
  // A value past the last row falls back to row 0, English, so the returned reference is valid
  // whatever the cast yields.
  return locale_rows[i < locale_rows.size() ? i : 0];
}

}  // namespace

std::string_view app_locale_name(Language language) noexcept { return row(language).name; }

std::optional<Language> app_locale_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < locale_rows.size(); ++i) {
    if (locale_rows[i].name == name) return static_cast<Language>(i);
  }
  return std::nullopt;
}

std::string_view app_locale_native_name(Language language) noexcept { return row(language).native_name; }
std::string_view app_locale_code(Language language) noexcept { return row(language).code; }

// The worker numbers the languages as the kit does.
std::uint8_t worker_locale(Language language) noexcept { return static_cast<std::uint8_t>(language); }

}  // namespace mln::app
