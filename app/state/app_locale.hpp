#pragma once
// The application's language is the kit's `tessel::Language`. This file holds
// what the application adds to it: the order its menus list the languages in
// (Spanish before French, where the kit numbers French first), the names the
// settings file stores, the native names, and the byte the worker is given.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/tessel/i18n/catalog.hpp"

namespace mln::app {

using tessel::Language;

// The languages as the language menu and the settings dialog list them.
inline constexpr std::array<Language, tessel::language_count> all_app_locales = {
    Language::En, Language::ZhCn, Language::ZhHant, Language::Ja, Language::Ko,
    Language::De, Language::Es,   Language::Fr,     Language::Pt, Language::Ru};

// The stored spelling ("En", "ZhHans"...); out-of-range values read as English.
std::string_view app_locale_name(Language language) noexcept;
// Exact match, case included.
std::optional<Language> app_locale_from_name(std::string_view name) noexcept;
// The language's own name, as the settings dialog lists it ("Deutsch").
std::string_view app_locale_native_name(Language language) noexcept;
// "en", "zh-CN", "zh-TW", "ja"...: the settings dropdown's option values.
std::string_view app_locale_code(Language language) noexcept;
// The language byte a worker job carries (`service::AppLocale`).
std::uint8_t worker_locale(Language language) noexcept;

}  // namespace mln::app
