#pragma once
// Menu rows: icon slot or check mark, label, shortcut text, a hover fill
// that fades in and a focus ring; the widths every row of a menu shares;
// the popup-menu and menu-bar looks.

#include <cstdint>
#include <optional>
#include <string>

#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {

inline constexpr float menu_min_width = 232.0f;
inline constexpr float menu_row_height = 28.0f;

struct MenuRow {
  std::string label;
  std::optional<KeyboardShortcut> shortcut;
  bool enabled = true;
  bool check_mark = false;
  bool danger = false;
  std::uint8_t attention = 0;  // non-zero: amber hover fill; 1: orange label too
  IconId icon = ICON_NONE;
};

MenuRow menu_row_new(std::string label);
// One row; `enabled` false draws it disabled and inert.
Response menu_row(Region& region, bool enabled, const MenuRow& row);
// The row as menu bodies show it: true once when chosen, closing its menu.
bool menu_item_clicked(Region& region, const MenuRow& row);
float menu_layout_width(Context& ctx, Id menu);

void apply_menu_style(Style& style, const Theme& theme);
void menu_popup_style(Style& style, const Theme& theme);  // the theme's visuals, then the menu look
void apply_menu_bar_style(Style& style, const Theme& theme);

// The menu (popup or menu region) a region lies in, nearest first.
const Region* enclosing_menu(const Region& region);
// Current pass as the menu states count it.
std::uint64_t menu_pass_number(const Context& ctx);
void record_menu_row_width(Region& region, float width);
void register_menu_row(Region& region, const Response& response);

// Width alignment around a menu's rows: begin returns the old width.
float menu_width_begin(Context& ctx, Id menu);
void menu_width_end(Region& region, Id menu, float old_width);

// The hover fill and the foreground of a row (tested apart from painting).
Color32 menu_row_hover_fill(const Theme& theme, std::uint8_t attention, float t);
Color32 menu_row_foreground(const Theme& theme, const MenuRow& row, bool region_enabled);

}  // namespace tessel
