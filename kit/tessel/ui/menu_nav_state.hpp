#pragma once
// The keyboard navigation state of menus and of the menu bar, kept in the
// window's memory under (menu id, "tessel-menu-navigation") and (bar id,
// "tessel-menu-bar-navigation").

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "kit/tessel/ui/region.hpp"

namespace tessel {

struct MenuNavRow {
  std::uint64_t id = 0;
  bool enabled = true;
  friend bool operator==(const MenuNavRow&, const MenuNavRow&) = default;
};

struct MenuNavState {
  std::vector<MenuNavRow> rows{};
  std::uint64_t pass_number = 0;
  std::uint64_t bar = 0;
  float measured_width = 0.0f;
  float layout_width = 0.0f;
  bool keyboard_active = false;
  bool closed = false;
  std::uint8_t pending_entry = 2;  // 0 first row, 1 last row, 2 none
};

struct MenuLevel {
  std::uint64_t opener = 0;
  std::uint64_t id = 0;
  std::uint64_t parent = 0;
  std::uint64_t bar = 0;
};

struct MenuBarNavState {
  std::vector<MenuNavRow> entries;
  std::uint64_t hover_target = 0;
  std::uint8_t transfer = 2;  // 2 none, 1 switched and validated after, 0 deferred
  std::uint64_t pass_number = 0;
  std::uint64_t switch_target = 0;
  std::uint64_t reveal_heading = 0;
  std::uint64_t reveal_focus = 0;
  std::optional<Vec2> last_pointer;
};

Id menu_nav_key(Id menu);      // (menu id, "tessel-menu-navigation")
Id menu_bar_nav_key(Id bar);   // (bar id, "tessel-menu-bar-navigation")
std::optional<MenuNavState> load_menu_nav_state(Context& ctx, Id menu);
void store_menu_nav_state(Context& ctx, Id menu, MenuNavState state);
// Reads, changes and stores in one access; creates the default state when absent.
void update_menu_nav_state(Context& ctx, Id menu, const std::function<void(MenuNavState&)>& change);
void update_menu_bar_nav_state(Context& ctx, Id bar, const std::function<void(MenuBarNavState&)>& change);
std::optional<MenuBarNavState> load_menu_bar_nav_state(Context& ctx, Id bar);

std::optional<MenuNavState> menu_nav_state_by_id(Context& ctx, Id menu);
std::optional<MenuNavState> menu_nav_state_for_menu(Context& ctx, const MenuLevel& root);
void menu_bar_nav_push(Context& ctx, Id bar, const Response& heading);
bool menu_bar_nav_commit(Context& ctx, Id bar, bool inside_menu, const Response& heading);
std::pair<std::uint64_t, std::uint8_t> menu_bar_nav_flag(Context& ctx, Id bar);

}  // namespace tessel
