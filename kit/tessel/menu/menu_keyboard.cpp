/*
 * Keeps the menus' navigation state in temp memory and turns key presses into focus moves,
 * closings and bar switches. A menu's body runs between menu_nav_begin, which empties the row list
 * and takes the pending entry, and menu_nav_end, which reads the rows gathered since and moves
 * focus. An entry code passes from the button through request_menu_keyboard_entry to that pair: 0
 * is the first row, 1 the last and 2 none. Nested menus meet through slots keyed by menu id, and
 * the innermost menu ends first, so it has first claim on a key.
 */
#include "kit/tessel/menu/menu_keyboard.hpp"

#include <algorithm>
#include <vector>

#include "kit/tessel/menu/menu_row.hpp"
#include "kit/tessel/ui/focus_queries.hpp"
#include "kit/tessel/ui/input_queries.hpp"

namespace tessel {
namespace {

// Stored under the parent menu's id, so a menu has at most one open sub-menu; 0 means none.
struct OpenSubmenu {
  std::uint64_t id = 0;
};

Id submenu_state_key(Id menu) { return menu.with("tessel-menu-open-submenu"); }

// A row drawn early cannot know whether a later one is hovered, so the previous pass's answer is
// kept beside the current one.
struct HoveredRow {
  std::uint64_t now = 0;   // this pass
  std::uint64_t last = 0;  // the pass before
};
Id hovered_row_key(Id menu) { return menu_nav_key(menu).with("hovered-row"); }

// Each level copies the heading from its parent: the top menu stores its opener, its sub-menu
// reads that and stores it again, and so on down. A parent with nothing stored falls back to the
// level's own opener.
std::uint64_t root_heading_of(Context& ctx, const MenuLevel& level) {
  if (level.parent == 0) return level.opener;
  const auto stored = ctx.memory().get_temp<std::uint64_t>(menu_root_heading_key(Id::from_raw(level.parent)));
  return stored && *stored != 0 ? *stored : level.opener;
}

bool pointer_moved(const Context& ctx) {
  const Vec2 d = ctx.input().pointer_delta();
  return d.x != 0.0f || d.y != 0.0f;
}

}  // namespace

// Disabled rows are dropped first, and nullopt means none is left. If focus is on none of the
// candidates, a forward step starts at the first and a backward one at the last.
std::optional<std::uint64_t> pick_menu_nav_target(std::span<const MenuNavRow> rows, std::uint64_t focused,
                                                  MenuNavMode mode, bool backwards) {
  std::vector<std::uint64_t> c;
  for (const MenuNavRow& r : rows) {
    if (r.enabled) c.push_back(r.id);
  }
  if (c.empty()) return std::nullopt;
  if (mode == MenuNavMode::First) return c.front();
  if (mode == MenuNavMode::Last) return c.back();
  auto it = std::find(c.begin(), c.end(), focused);
  if (it == c.end()) return backwards ? c.back() : c.front();
  const auto i = static_cast<std::size_t>(it - c.begin());
  const std::size_t n = c.size();
  // Adding n before subtracting keeps the unsigned index from going below zero: with three rows,
  // back from 0 gives (0 + 3 - 1) % 3 = 2.
  return backwards ? c[(i + n - 1) % n] : c[(i + 1) % n];
}

bool take_menu_key(Context& ctx, Key key) { return consume_plain_key(ctx, key); }

// Clearing `closed` also lifts the guard in menu_button that keeps a just-closed sub-menu shut
// under a resting pointer.
void request_menu_keyboard_entry(Context& ctx, Id menu, std::uint8_t entry) {
  update_menu_nav_state(ctx, menu, [&](MenuNavState& s) {
    s.keyboard_active = true;
    s.closed = false;
    s.pending_entry = entry;
  });
}

std::uint64_t open_submenu_of(const Context& ctx, Id menu) {
  const auto s = const_cast<Context&>(ctx).memory().get_temp<OpenSubmenu>(submenu_state_key(menu));
  return s ? s->id : 0;
}

void set_open_submenu(Context& ctx, Id menu, std::uint64_t submenu) {
  ctx.memory().insert_temp(submenu_state_key(menu), OpenSubmenu{submenu});
}

std::uint64_t hovered_menu_row(Context& ctx, Id menu) {
  const auto h = ctx.memory().get_temp<HoveredRow>(hovered_row_key(menu));
  if (!h) return 0;
  // Until a hovered row reports in this pass, the last pass's row is returned, so a row the
  // pointer has just left can still be named for one pass.
  return h->now != 0 ? h->now : h->last;
}

void note_hovered_menu_row(Context& ctx, Id menu, std::uint64_t row) {
  ctx.memory().get_temp_mut_or_insert<HoveredRow>(hovered_row_key(menu), {}).now = row;
}

Id menu_root_heading_key(Id menu) { return menu.with("tessel-menu-navigation").with("root-heading"); }
Id menu_bar_complete_key(Id bar) { return menu_bar_nav_key(bar).with("complete"); }

void close_menu_level(Region& region, const MenuLevel& level) {
  Context& ctx = region.ctx();
  // A sub-menu closes by emptying its parent's slot, a top-level menu by closing its popup. Focus
  // goes back to the opener, so the next arrow key continues from there.
  if (level.parent != 0) {
    set_open_submenu(ctx, Id::from_raw(level.parent), 0);
  } else {
    ctx.close_popup_if_open(Id::from_raw(level.id));
  }
  update_menu_nav_state(ctx, Id::from_raw(level.id), [](MenuNavState& s) {
    s.keyboard_active = false;
    s.closed = true;
  });
  request_widget_focus(ctx, Id::from_raw(level.opener));
  ctx.request_repaint();
}

void switch_menu_bar_menu(Region& region, const MenuLevel& level, bool backwards) {
  if (level.bar == 0) return;
  Context& ctx = region.ctx();
  const Id bar = Id::from_raw(level.bar);
  std::vector<MenuNavRow> candidates;
  // The complete list is preferred because the current entries lack the headings to the right,
  // which draw after this menu.
  if (auto complete = ctx.memory().get_temp<std::vector<MenuNavRow>>(menu_bar_complete_key(bar))) {
    candidates = std::move(*complete);
  } else if (auto state = load_menu_bar_nav_state(ctx, bar)) {
    candidates = state->entries;
  }
  const std::uint64_t current = root_heading_of(ctx, level);
  const auto target = pick_menu_nav_target(candidates, current, MenuNavMode::Step, backwards);
  if (!target) return;
  ctx.close_popup_if_open(Id::from_raw(current).with("popup"));
  // The target is only recorded here; its own menu_button opens the menu once the bar's commit
  // accepts it, and the repaint provides the pass for that.
  update_menu_bar_nav_state(ctx, bar, [&](MenuBarNavState& s) { s.switch_target = *target; });
  request_widget_focus(ctx, Id::from_raw(*target));
  ctx.request_repaint();
}

MenuPass menu_nav_begin(Region& region, const MenuLevel& level) {
  Context& ctx = region.ctx();
  const Id menu = Id::from_raw(level.id);
  MenuPass pass;
  const auto loaded = load_menu_nav_state(ctx, menu);
  // Must be read before measured_width is reset below; menu_nav_end hands it on to the width step.
  pass.old_width = menu_layout_width(ctx, menu);
  pass.entry = loaded ? loaded->pending_entry : 2;
  MenuNavState s = loaded.value_or(MenuNavState{});
  s.rows.clear();
  s.closed = false;
  // The entry now lives in `pass` alone, so it is used once unless menu_nav_end parks it again.
  s.pending_entry = 2;
  s.pass_number = menu_pass_number(ctx);
  s.bar = level.bar;
  s.measured_width = 0.0f;
  if (pointer_moved(ctx)) s.keyboard_active = false;
  store_menu_nav_state(ctx, menu, std::move(s));
  ctx.memory().insert_temp<std::uint64_t>(menu_root_heading_key(menu), root_heading_of(ctx, level));
  HoveredRow& hovered = ctx.memory().get_temp_mut_or_insert<HoveredRow>(hovered_row_key(menu), {});
  // Moves the current row to `last` and starts this pass with none.
  hovered = {0, hovered.now};
  // A menu not shown last frame opens with no sub-menu open.
  if (!ctx.area_was_shown_last_frame(menu)) set_open_submenu(ctx, menu, 0);
  return pass;
}

void menu_nav_end(Region& region, const MenuLevel& level, const MenuPass& pass) {
  Context& ctx = region.ctx();
  const Id menu = Id::from_raw(level.id);
  menu_width_end(region, menu, pass.old_width);
  auto park_entry = [&] {
    update_menu_nav_state(ctx, menu, [&](MenuNavState& s) { s.pending_entry = pass.entry; });
  };
  // Rows of such a pass are not final, so no keys are taken and the entry is put back for the next
  // one.
  if (region.is_sizing_pass() || !region.is_visible() || ctx.will_discard()) {
    park_entry();
    return;
  }
  // Taking the key consumes it, so one Escape closes one level and the parent's own end step does
  // not see it.
  if (take_menu_key(ctx, Key::Escape)) {
    close_menu_level(region, level);
    return;
  }
  const MenuNavState s = load_menu_nav_state(ctx, menu).value_or(MenuNavState{});
  const std::uint64_t focused = focused_widget(ctx).value();
  const bool on_row =
      std::any_of(s.rows.begin(), s.rows.end(), [&](const MenuNavRow& r) { return r.id == focused; });
  // Focus on another widget, such as one in an open sub-menu, leaves the arrow keys to that
  // widget.
  if (focused != 0 && focused != level.opener && !on_row) return;

  MenuNavMode mode = MenuNavMode::Step;
  bool backwards = false;
  if (pass.entry == 0 || pass.entry == 1) {
    // The entry code is cast directly, so the enum's First and Last must keep the values 0 and 1.
    mode = static_cast<MenuNavMode>(pass.entry);
  } else if (take_menu_key(ctx, Key::Home)) {
    mode = MenuNavMode::First;
  } else if (take_menu_key(ctx, Key::End)) {
    mode = MenuNavMode::Last;
  } else if (take_menu_key(ctx, Key::ArrowUp)) {
    backwards = true;
  } else if (take_menu_key(ctx, Key::ArrowDown)) {
  } else if (take_menu_key(ctx, Key::ArrowLeft)) {
    // Drops the focus move the toolkit has pending for the same arrow, which would otherwise
    // compete with the one made here.
    ctx.clear_pending_focus_move();
    if (level.parent != 0) {
      close_menu_level(region, level);
    } else {
      switch_menu_bar_menu(region, level, true);
    }
    return;
  } else if (take_menu_key(ctx, Key::ArrowRight)) {
    ctx.clear_pending_focus_move();
    // A focused sub-menu row has already taken Right to open itself, so this is reached from other
    // rows and switches the bar even from a nested menu.
    switch_menu_bar_menu(region, level, false);
    return;
  } else {
    return;
  }
  ctx.clear_pending_focus_move();
  const auto target = pick_menu_nav_target(s.rows, focused, mode, backwards);
  if (target) {
    request_widget_focus(ctx, Id::from_raw(*target));
    ctx.request_repaint();
  } else if (pass.entry == 0 || pass.entry == 1) {
    // No enabled row was there to receive focus, so the entry waits for a later pass.
    park_entry();
  }
  update_menu_nav_state(ctx, menu, [](MenuNavState& st) { st.keyboard_active = true; });
}

// The caller checks focus first. A row takes only Right, leaving Up and Down to its menu's end
// step.
MenuButtonKeys menu_button_keys(Context& ctx, bool in_menu) {
  if (in_menu) {
    if (take_menu_key(ctx, Key::ArrowRight)) return {0, true};
    return {};
  }
  if (take_menu_key(ctx, Key::ArrowUp)) return {1, true};
  if (take_menu_key(ctx, Key::ArrowDown)) return {0, true};
  return {};
}

}  // namespace tessel
