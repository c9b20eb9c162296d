#pragma once
// The updater's texts in the ten UI languages (one record per language,
// filled at compile time from the updater's own keyed table), the size and
// progress texts, and the per-phase choices of icons, tones and footer
// actions that the dialog and menu row draw.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/context.hpp"
#include "kit/update/update_phase.hpp"

namespace mln::update {

struct UpdateTexts {
  std::string_view title;
  std::string_view auto_check;
  std::string_view check;
  std::string_view checking;
  std::string_view up_to_date;
  std::string_view new_version;
  std::string_view download;
  std::string_view downloading;
  std::string_view show_installer;
  std::string_view install;
  std::string_view preparing;
  std::string_view ready;
  std::string_view incomplete;
};

// None set reads as English.
const UpdateTexts& update_texts_for(std::optional<tessel::Language> language) noexcept;
// The active UI language's texts.
const UpdateTexts& update_texts(const tessel::Context& ctx) noexcept;

// "1.2 MB": bytes / 1,000,000 with one decimal.
std::string megabytes_text(std::uint64_t bytes);
// "0.5 / 1.2 MB"
std::string download_progress_text(std::uint64_t received, std::uint64_t total);
// received / total, at most 1; 0 when total is 0.
float download_fraction(std::uint64_t received, std::uint64_t total) noexcept;
// "v0.1.14"
std::string version_label(std::string_view version);

// Kit icon ids.
inline constexpr std::uint16_t icon_arrow_right = 10;
inline constexpr std::uint16_t icon_folder = 50;
inline constexpr std::uint16_t icon_download = 61;
inline constexpr std::uint16_t icon_refresh = 93;
inline constexpr std::uint16_t icon_alert = 134;
inline constexpr std::uint16_t icon_check_circle = 139;
inline constexpr std::uint16_t icon_clock = 197;
inline constexpr std::uint16_t icon_update = 209;

struct PhaseHeader {
  std::uint16_t icon = icon_update;
  tessel::NoticeTone tone = tessel::NoticeTone::Info;
};
PhaseHeader update_phase_header(const UpdatePhase& phase) noexcept;

// The menu row's icon: download while an update waits, else refresh.
std::uint16_t update_menu_icon(const UpdatePhase& phase) noexcept;

// The footer's primary button of a phase, when it has one.
struct FooterAction {
  std::string_view label;
  std::uint16_t icon = 0;
  UpdateDialogAction action;
};
std::optional<FooterAction> update_footer_action(const UpdatePhase& phase, const UpdateTexts& texts);

}  // namespace mln::update
