#pragma once
// Keyboard navigation inside a menu: the steps a menu body runs before and
// after its rows, the target picking shared with the menu bar, opening by
// keyboard and closing one menu level.

#include <cstdint>
#include <optional>
#include <span>

#include "kit/tessel/menu/menu_row.hpp"
#include "kit/tessel/ui/menu_nav_state.hpp"

namespace tessel {

enum class MenuNavMode : std::uint8_t { First = 0, Last = 1, Step = 2 };

// Enabled rows only; none when no row is enabled.
std::optional<std::uint64_t> pick_menu_nav_target(std::span<const MenuNavRow> rows, std::uint64_t focused,
                                                  MenuNavMode mode, bool backwards);
bool take_menu_key(Context& ctx, Key key);
void request_menu_keyboard_entry(Context& ctx, Id menu, std::uint8_t entry);
void close_menu_level(Region& region, const MenuLevel& level);

// The sub-menu a menu shows open, kept by the kit (0 = none).
std::uint64_t open_submenu_of(const Context& ctx, Id menu);
void set_open_submenu(Context& ctx, Id menu, std::uint64_t submenu);
Id menu_root_heading_key(Id menu);
// The row of a menu the pointer is over: this pass's when one registered
// hovered already, else last pass's (0 = none).
std::uint64_t hovered_menu_row(Context& ctx, Id menu);
void note_hovered_menu_row(Context& ctx, Id menu, std::uint64_t row);

// Called with the level's region around its rows.
struct MenuPass {
  std::uint8_t entry = 2;
  float old_width = 0.0f;
};
MenuPass menu_nav_begin(Region& region, const MenuLevel& level);
void menu_nav_end(Region& region, const MenuLevel& level, const MenuPass& pass);

// Moves from a menu to the previous or next heading of its bar, among the
// headings the bar registered last pass (this pass's when none).
void switch_menu_bar_menu(Region& region, const MenuLevel& level, bool backwards);
Id menu_bar_complete_key(Id bar);

// The keys of a focused, enabled heading (in_menu false) or sub-menu row:
// the entry and whether a key asked to open.
struct MenuButtonKeys {
  std::uint8_t entry = 0;
  bool open = false;
};
MenuButtonKeys menu_button_keys(Context& ctx, bool in_menu);

}  // namespace tessel

namespace tessel {

// A menu's content: the menu look, the shared width, then the rows between
// the navigation steps.
template <class F>
void run_menu_body(Region& region, const MenuLevel& level, const Theme& theme, F&& body) {
  Style style = region.style();
  apply_menu_style(style, theme);
  region.set_style(std::make_shared<const Style>(std::move(style)));
  const float width = menu_layout_width(region.ctx(), Id::from_raw(level.id));
  const MenuPass pass = menu_nav_begin(region, level);
  region.expand_to_include(Rect::from_min_size(region.cursor(), {width, 0.0f}));
  body(region);
  menu_nav_end(region, level, pass);
}

}  // namespace tessel
