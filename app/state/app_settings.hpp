#pragma once
// The user's preferences as the application holds them, and the two small
// types they carry: the UI language and the chord-label mode.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/tessel/i18n/catalog.hpp"

namespace mln::app {

// The application's language. Its order differs from the kit's Language
// (Spanish before French here), so the mapping is by language.
enum class AppLocale : std::uint8_t { En = 0, ZhHans = 1, ZhHant = 2, Ja = 3, Ko = 4, De = 5, Es = 6, Fr = 7, Pt = 8, Ru = 9 };
inline constexpr std::uint8_t kAppLocaleCount = 10;

// The shell's few built-in messages exist in English and Chinese; both
// Chinese locales take the Chinese form.
constexpr bool is_chinese(AppLocale locale) noexcept {
  return locale == AppLocale::ZhHans || locale == AppLocale::ZhHant;
}

// The kit language of the same language; a value past the table reads as
// English.
tessel::Language kit_language(AppLocale locale) noexcept;

enum class ChordDisplay : std::uint8_t { Absolute = 0, Degree = 1 };

struct AppearanceSettings {
  std::optional<std::string> appearance;  // "system", "light", "dark"; absent reads as dark
  std::optional<std::string> accent;      // "blue", "teal", "amber", "graphite"; absent reads as teal

  friend bool operator==(const AppearanceSettings&, const AppearanceSettings&) = default;
};

struct AppSettings {
  std::uint32_t schema_version = 1;
  AppearanceSettings appearance;
  AppLocale locale = AppLocale::En;
  ChordDisplay chord_display = ChordDisplay::Absolute;
  bool follow_playhead = true;
  bool audition_on_edit = true;
  bool auto_separate_bass = true;
  std::vector<std::string> recent_files;  // newest first, at most 10

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

}  // namespace mln::app
