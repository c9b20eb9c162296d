#pragma once
// The six menus of the menu bar and their sub-menus: the headings, the
// bodies, the facts they are enabled and checked by, and the value labels.
// Facts are taken once per pass when a heading is shown, before the frame's
// actions are applied; no rule reads whether a job runs.
//
// Sections: facts and rows · File and Edit · Playback and Analysis ·
// View and Help.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/views/shell/menu_bar.hpp"
#include "kit/tessel/menu/menu_button.hpp"
#include "kit/tessel/primitives/icons.hpp"

namespace mln::app {

// --- facts and rows ---------------------------------------------------------------

struct MenuFacts {
  bool has_content = false;  // source audio or at least one note
  bool has_audio = false;
  bool has_notes = false;
  bool has_selection = false;
  bool loop_exists = false;
  bool loop_on = false;
};
MenuFacts menu_facts(const FrameView& view) noexcept;

// A row whose label is a catalogue key.
struct MenuItem {
  std::string_view key;
  tessel::IconId icon = tessel::ICON_NONE;
  bool enabled = true;
  std::optional<tessel::KeyboardShortcut> shortcut;
  bool checked = false;

  MenuItem(std::string_view key_, tessel::IconId icon_, bool enabled_ = true,
           std::optional<tessel::KeyboardShortcut> shortcut_ = std::nullopt, bool checked_ = false)
      : key(key_), icon(icon_), enabled(enabled_), shortcut(shortcut_), checked(checked_) {}
};
bool show_catalog_item(tessel::Region& ui, const MenuContext& menu, const MenuItem& item);
// A row labelled with a value (tunings, languages, presets, file names).
bool show_literal_item(tessel::Region& ui, std::string label, tessel::IconId icon, bool checked);
// The plain rule between groups of rows.
void menu_separator(tessel::Region& ui);

// --- File and Edit ------------------------------------------------------------------

inline constexpr std::size_t recent_menu_limit = 8;

void file_menu_button(tessel::Region& bar, MenuContext& menu);
void edit_menu_button(tessel::Region& bar, MenuContext& menu);
void file_menu_body(tessel::Region& ui, MenuContext& menu, bool has_content);
void recent_menu_body(tessel::Region& ui, std::span<const std::string> recent_files, const tessel::Catalog& catalog,
                      std::vector<AppAction>& actions);
void edit_menu_body(tessel::Region& ui, MenuContext& menu, const MenuFacts& facts);

// --- Playback and Analysis --------------------------------------------------------

inline constexpr std::array<double, 7> speed_presets{0.5, 0.75, 0.85, 1.0, 1.15, 1.25, 1.5};
inline constexpr std::array<int, 9> pitch_presets{-6, -4, -2, -1, 0, 1, 2, 4, 6};

// "0.85×"; "-6 st", "0 st", "+1 st".
std::string speed_preset_label(double factor);
std::string pitch_preset_label(int semitones);
bool speed_preset_checked(double speed, double preset) noexcept;
bool pitch_preset_checked(float pitch, int preset) noexcept;
// 104 (play) while stopped or paused, 105 (pause) while playing.
tessel::IconId play_row_icon(bool playing) noexcept;

void playback_menu_button(tessel::Region& bar, MenuContext& menu);
void analysis_menu_button(tessel::Region& bar, MenuContext& menu);
void playback_menu_body(tessel::Region& ui, MenuContext& menu, const MenuFacts& facts);
void loop_menu_body(tessel::Region& ui, MenuContext& menu, const MenuFacts& facts);
void speed_menu_body(tessel::Region& ui, MenuContext& menu);
void pitch_menu_body(tessel::Region& ui, MenuContext& menu);
void analysis_menu_body(tessel::Region& ui, MenuContext& menu, bool has_audio);
void tuning_menu_body(tessel::Region& ui, MenuContext& menu);

// --- View and Help ------------------------------------------------------------------

void view_menu_button(tessel::Region& bar, MenuContext& menu);
void help_menu_button(tessel::Region& bar, MenuContext& menu);
void view_menu_body(tessel::Region& ui, MenuContext& menu, const tessel::ThemeSetting& theme);
void theme_menu_body(tessel::Region& ui, MenuContext& menu, const tessel::ThemeSetting& theme);
void accent_menu_body(tessel::Region& ui, MenuContext& menu, const tessel::ThemeSetting& theme);
void chord_menu_body(tessel::Region& ui, MenuContext& menu);
void language_menu_body(tessel::Region& ui, MenuContext& menu);
void help_menu_body(tessel::Region& ui, MenuContext& menu);

}  // namespace mln::app
