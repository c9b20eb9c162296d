/*
 * Keeps the navigation records of menus and menu bars in window memory, under ids derived from the
 * menu's or bar's own id. Loads return copies, so a change to one reaches memory only through a
 * store or an update. The bar functions share one record per bar.
 */
#include "kit/tessel/ui/menu_nav_state.hpp"

#include <utility>

namespace tessel {

Id menu_nav_key(Id menu) { return menu.with("tessel-menu-navigation"); }
Id menu_bar_nav_key(Id bar) { return bar.with("tessel-menu-bar-navigation"); }

std::optional<MenuNavState> load_menu_nav_state(Context& ctx, Id menu) {
  return ctx.memory().get_temp<MenuNavState>(menu_nav_key(menu));
}
void store_menu_nav_state(Context& ctx, Id menu, MenuNavState state) {
  ctx.memory().insert_temp(menu_nav_key(menu), std::move(state));
}
// The callback works on the stored value itself, so it must not remove or replace this menu's
// state while it runs.
void update_menu_nav_state(Context& ctx, Id menu, const std::function<void(MenuNavState&)>& change) {
  change(ctx.memory().get_temp_mut_or_insert<MenuNavState>(menu_nav_key(menu), {}));
}
void update_menu_bar_nav_state(Context& ctx, Id bar, const std::function<void(MenuBarNavState&)>& change) {
  change(ctx.memory().get_temp_mut_or_insert<MenuBarNavState>(menu_bar_nav_key(bar), {}));
}
std::optional<MenuBarNavState> load_menu_bar_nav_state(Context& ctx, Id bar) {
  return ctx.memory().get_temp<MenuBarNavState>(menu_bar_nav_key(bar));
}

std::optional<MenuNavState> menu_nav_state_by_id(Context& ctx, Id menu) { return load_menu_nav_state(ctx, menu); }
std::optional<MenuNavState> menu_nav_state_for_menu(Context& ctx, const MenuLevel& root) {
  return load_menu_nav_state(ctx, Id::from_raw(root.id));
}

// Appends in call order without looking for duplicates, and creates the bar's record on the first
// push.
void menu_bar_nav_push(Context& ctx, Id bar, const Response& heading) {
  update_menu_bar_nav_state(ctx, bar, [&](MenuBarNavState& s) { s.entries.push_back({heading.id.value(), heading.enabled}); });
}

// Answers a pending switch once: with switch_target 42 and heading 42 it returns true and resets
// the target to 0, so the next call for 42 returns false. Without a record it returns false and
// creates none.
bool menu_bar_nav_commit(Context& ctx, Id bar, bool inside_menu, const Response& heading) {
  if (inside_menu) return false;
  MenuBarNavState* s = ctx.memory().get_temp_mut<MenuBarNavState>(menu_bar_nav_key(bar));
  if (!s || s->switch_target != heading.id.value()) return false;
  s->switch_target = 0;
  return true;
}

// An absent record is created here, which gives {0, 2}: no hover target and no transfer.
std::pair<std::uint64_t, std::uint8_t> menu_bar_nav_flag(Context& ctx, Id bar) {
  const MenuBarNavState& s = ctx.memory().get_temp_mut_or_insert<MenuBarNavState>(menu_bar_nav_key(bar), {});
  return {s.hover_target, s.transfer};
}

}  // namespace tessel
