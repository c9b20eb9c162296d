#pragma once
// Menu buttons: one widget for a menu-bar heading and for a sub-menu row,
// deciding its role from where it is drawn. It draws the heading or row,
// owns the popup holding the menu body, lends the body its theme, and
// opens and closes by pointer and keyboard.
//
// Sections: menu configuration · the button · popups and their chains.

#include <functional>
#include <memory>
#include <string_view>

#include "kit/tessel/menu/menu_keyboard.hpp"

namespace tessel {

// --- menu configuration -------------------------------------------------------

using MenuStyleCallback = std::shared_ptr<const std::function<void(Style&)>>;

// Carried by a region as the tag "tessel-menu-config". A bar's own region
// carries one with `bar` set: headings drawn in it are not inside a menu.
struct MenuConfig {
  bool bar = false;
  MenuStyleCallback popup_style;  // the look of the popups opened under it
  MenuStyleCallback bar_style;    // the look of the bar's headings
};
inline constexpr std::string_view menu_config_tag = "tessel-menu-config";
ChildSpec tag_menu_config(ChildSpec spec, MenuConfig config);
MenuStyleCallback menu_popup_style_callback(const Theme& theme);
MenuStyleCallback menu_bar_style_callback(const Theme& theme);

// Where a region lies among menus: the nearest menu, popup or configured
// region of its ancestry decides.
struct MenuPlace {
  bool inside_menu = false;
  std::uint64_t menu_root = 0;  // the enclosing menu's id (inside a menu)
  std::uint64_t bar = 0;        // the bar's id (a heading drawn in a bar)
};
MenuPlace menu_place(const Region& region);

// --- the button ---------------------------------------------------------------------

using MenuBodyFn = std::function<void(Region&)>;

struct MenuButtonResult {
  Response response;
  bool shown = false;  // the popup was shown this pass
};

MenuButtonResult menu_button(Region& region, std::string_view label, const MenuBodyFn& body);

// Runs `body` in a child region that lends every widget inside `theme`.
void themed_menu_scope(Region& region, const Theme& theme, const std::function<void(Region&)>& body);

// The content of every menu popup: the re-measure a bar switch asks for,
// the theme scope, the menu look and width, and the body between the
// keyboard steps.
void menu_popup_content(Region& region, const MenuLevel& level, const Theme& theme, const MenuBodyFn& body);

// --- popups and their chains ----------------------------------------------------------

// Closes a popup and every sub-menu open below it.
void close_popup_chain(Context& ctx, Id popup);

// Where a sub-menu of `width` opens beside its row: to the right of the
// parent menu, or to its left when the screen has no room there.
struct SubmenuPlacement {
  Vec2 pos;
  Align2 pivot;
};
SubmenuPlacement place_submenu(Rect parent_menu, Rect row, float width, Rect screen);

// The bar's headings as the last pass laid them out: the one under a
// point (0 = none), a heading's record, and the reset at the bar's pass.
std::uint64_t menu_bar_heading_at(Context& ctx, Id bar, Vec2 pos);
void note_menu_bar_heading(Context& ctx, Id bar, std::uint64_t heading, Rect rect);
void reset_menu_bar_headings(Context& ctx, Id bar);

}  // namespace tessel
