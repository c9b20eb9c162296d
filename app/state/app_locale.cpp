#include "app/state/app_locale.hpp"

namespace mln::app {
namespace {

struct LocaleRow {
  std::string_view name;
  std::string_view native_name;
  std::string_view code;
  tessel::Language language;
};

constexpr std::array<LocaleRow, app_locale_count> locale_rows = {{
    {"En", "English", "en", tessel::Language::En},
    {"ZhHans", "简体中文", "zh-CN", tessel::Language::ZhCn},
    {"ZhHant", "繁體中文", "zh-TW", tessel::Language::ZhHant},
    {"Ja", "日本語", "ja", tessel::Language::Ja},
    {"Ko", "한국어", "ko", tessel::Language::Ko},
    {"De", "Deutsch", "de", tessel::Language::De},
    {"Es", "Español", "es", tessel::Language::Es},
    {"Fr", "Français", "fr", tessel::Language::Fr},
    {"Pt", "Português", "pt", tessel::Language::Pt},
    {"Ru", "Русский", "ru", tessel::Language::Ru},
}};

const LocaleRow& row(AppLocale locale) noexcept {
  const auto i = static_cast<std::size_t>(locale);
  return locale_rows[i < app_locale_count ? i : 0];
}

}  // namespace

std::string_view app_locale_name(AppLocale locale) noexcept { return row(locale).name; }

std::optional<AppLocale> app_locale_from_name(std::string_view name) noexcept {
  for (std::size_t i = 0; i < app_locale_count; ++i) {
    if (locale_rows[i].name == name) return static_cast<AppLocale>(i);
  }
  return std::nullopt;
}

std::string_view app_locale_native_name(AppLocale locale) noexcept { return row(locale).native_name; }
std::string_view app_locale_code(AppLocale locale) noexcept { return row(locale).code; }
tessel::Language kit_language(AppLocale locale) noexcept { return row(locale).language; }

bool uses_chinese_messages(AppLocale locale) noexcept {
  return locale == AppLocale::ZhHans || locale == AppLocale::ZhHant;
}

}  // namespace mln::app
