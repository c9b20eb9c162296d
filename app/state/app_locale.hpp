#pragma once
// The application's language as the settings store it, and its mapping onto
// the kit's languages. The two orders differ: the application lists Spanish
// before French, the kit French before Spanish, so the mapping goes by
// language, never by number.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/tessel/i18n/catalog.hpp"

namespace mln::app {

enum class AppLocale : std::uint8_t { En, ZhHans, ZhHant, Ja, Ko, De, Es, Fr, Pt, Ru };
inline constexpr std::size_t app_locale_count = 10;

inline constexpr std::array<AppLocale, app_locale_count> all_app_locales = {
    AppLocale::En, AppLocale::ZhHans, AppLocale::ZhHant, AppLocale::Ja, AppLocale::Ko,
    AppLocale::De, AppLocale::Es,     AppLocale::Fr,     AppLocale::Pt, AppLocale::Ru};

// The stored spelling: the variant name ("En", "ZhHans"...).
std::string_view app_locale_name(AppLocale locale) noexcept;
// Exact match, case included.
std::optional<AppLocale> app_locale_from_name(std::string_view name) noexcept;
// The language's own name, as the settings dialog lists it ("Deutsch").
std::string_view app_locale_native_name(AppLocale locale) noexcept;
// "en", "zh-CN", "zh-TW", "ja"...
std::string_view app_locale_code(AppLocale locale) noexcept;
tessel::Language kit_language(AppLocale locale) noexcept;
// The shell's few built-in messages exist in English and Chinese.
bool uses_chinese_messages(AppLocale locale) noexcept;

}  // namespace mln::app
