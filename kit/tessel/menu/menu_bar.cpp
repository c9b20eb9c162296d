/*
 * Draws a menu bar and moves its open menu between headings by pointer or arrow keys. Each pass
 * first uses the headings registered in the last one to decide on a switch, then clears that list
 * and runs the heading callbacks, and finally checks a hover switch against the new list. State
 * lives in temporary memory under keys made from the bar's id and is loaded again after the
 * callbacks. Whether the context can run another pass decides if a hover switch happens before the
 * headings, with a rollback, or after them.
 */
#include "kit/tessel/menu/menu_bar.hpp"

#include "kit/tessel/ui/focus_queries.hpp"
#include "kit/tessel/ui/input_queries.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace tessel {
namespace {

Id heading_popup(std::uint64_t heading) { return Id::from_raw(heading).with("popup"); }

// Passes are counted as (frame << 8 | pass): the bar was shown in the
// previous pass when it was shown in this frame or the one before.
bool shown_last_pass(std::uint64_t stored, std::uint64_t now) { return (stored >> 8) + 1 >= (now >> 8); }

const MenuNavRow* find_entry(const std::vector<MenuNavRow>& entries, std::uint64_t id) {
  auto it = std::find_if(entries.begin(), entries.end(), [&](const MenuNavRow& e) { return e.id == id; });
  return it == entries.end() ? nullptr : &*it;
}

bool is_enabled_entry(const std::vector<MenuNavRow>& entries, std::uint64_t id) {
  const MenuNavRow* e = find_entry(entries, id);
  return e && e->enabled;
}

bool pointer_activity(const Context& ctx) {
  return std::any_of(ctx.input().events().begin(), ctx.input().events().end(), [](const Event& e) {
    return std::holds_alternative<PointerMovedEvent>(e) || std::holds_alternative<PointerButtonEvent>(e);
  });
}

// What a hover switch remembers until the headings have been drawn.
struct HoverSwitch {
  std::uint64_t target = 0;
  // 2 means no switch, 1 a switch made before the headings are drawn, 0 one held back until after
  // them.
  std::uint8_t transfer = 2;
  std::uint64_t previous = 0;        // the heading whose menu was open
  std::uint64_t previous_focus = 0;  // the widget focused before the switch
  std::uint64_t previous_submenu = 0;
  Vec2 previous_pos;
};

}  // namespace

void focus_menu_target(Context& ctx, Id target) {
  request_widget_focus(ctx, target);
  ctx.request_repaint();
}

Id menu_bar_pass(Region& region, std::span<const MenuHeadingFn> headings) {
  Context& ctx = region.ctx();
  const Theme theme = current_theme(region);
  MenuConfig config;
  config.bar = true;
  config.popup_style = menu_popup_style_callback(theme);
  config.bar_style = menu_bar_style_callback(theme);
  ChildSpec spec = tag_menu_config(ChildSpec{}, config);
  spec.layout = Layout::left_to_right();
  spec.id_salt = "tessel-menu-bar";
  Id bar_id;
  region.child(spec, [&](Region& bar_region) {
    // 1. The bar look; headings in a row at the interact height.
    Style style = bar_region.style();
    (*config.bar_style)(style);
    bar_region.set_style(std::make_shared<const Style>(std::move(style)));
    const Id bar = bar_region.id();
    bar_id = bar;

    // 2-3. State; a bar not shown last pass forgets its old headings.
    MenuBarNavState state = load_menu_bar_nav_state(ctx, bar).value_or(MenuBarNavState{});
    const std::uint64_t now = menu_pass_number(ctx);
    // Frames sit above the low eight bits: a bar stored in frame 7 still counts in frame 8, but in
    // frame 9 its entries are dropped, so no hover or key acts on stale headings.
    if (!shown_last_pass(state.pass_number, now)) {
      state.entries.clear();
      state.reveal_heading = 0;
      ctx.memory().remove<std::vector<MenuNavRow>>(menu_bar_complete_key(bar));
      reset_menu_bar_headings(ctx, bar);
    } else if (state.reveal_heading != 0) {
      const std::uint64_t heading = state.reveal_heading;
      // Cleared before the check, so the focus is restored at most once, and only while that menu
      // is still open.
      state.reveal_heading = 0;
      if (ctx.is_popup_open(heading_popup(heading))) focus_menu_target(ctx, Id::from_raw(state.reveal_focus));
    }

    // 4. Pointer.
    const auto latest = pointer_latest_pos(ctx);
    // A resting pointer doesn't count, so it can't pull the menu back after an arrow key has moved
    // it. The first position seen does count.
    const bool moved = latest && (!state.last_pointer || *state.last_pointer != *latest);
    if (latest) state.last_pointer = latest;

    // 5. Hover switching.
    HoverSwitch hover;
    if (moved && bar_region.is_enabled() && pointer_activity(ctx)) {
      std::uint64_t open = 0;
      for (const MenuNavRow& e : state.entries) {
        if (ctx.is_popup_open(heading_popup(e.id))) {
          open = e.id;
          break;
        }
      }
      const std::uint64_t over = menu_bar_heading_at(ctx, bar, *latest);
      const bool over_enabled = is_enabled_entry(state.entries, over);
      if (open != 0 && over_enabled && over != open) {
        hover.target = over;
        hover.previous = open;
        hover.previous_focus = focused_widget(ctx).value();
        hover.previous_submenu = open_submenu_of(ctx, heading_popup(open));
        hover.previous_pos = ctx.popup_position(heading_popup(open)).value_or(Vec2{});
        // With another pass to come, the switch can be made on the last pass's entries and undone
        // later if the target proves disabled. On the last allowed pass it waits until the
        // headings confirm the target.
        if (ctx.can_run_another_pass()) {
          set_open_submenu(ctx, heading_popup(open), 0);
          state.switch_target = 0;
          ctx.open_popup_at(heading_popup(over), hover.previous_pos);
          focus_menu_target(ctx, Id::from_raw(over));
          hover.transfer = 1;
        } else {
          hover.transfer = 0;
        }
      }
    }

    // 6. Bar keys on a focused heading.
    const std::uint64_t focused = focused_widget(ctx).value();
    if (focused != 0 && find_entry(state.entries, focused)) {
      std::optional<bool> backwards;
      if (take_menu_key(ctx, Key::ArrowLeft)) {
        backwards = true;
      } else if (take_menu_key(ctx, Key::ArrowRight)) {
        backwards = false;
      }
      if (backwards) {
        if (const auto target = pick_menu_nav_target(state.entries, focused, MenuNavMode::Step, *backwards)) {
          // With the menu closed, only the focus moves; switch_target is set here just when an
          // open menu was closed for it.
          if (ctx.is_popup_open(heading_popup(focused))) {
            ctx.close_popup_if_open(heading_popup(focused));
            state.switch_target = *target;
          }
          focus_menu_target(ctx, Id::from_raw(*target));
        }
      }
    }

    // 7. Reset for this pass's registrations.
    state.entries.clear();
    state.pass_number = now;
    state.hover_target = hover.transfer == 2 ? 0 : hover.target;
    state.transfer = hover.transfer;
    // Stored before the callbacks run, since step 9 reads the entries back from memory; later
    // changes to the local state would be lost.
    ctx.memory().insert_temp(menu_bar_nav_key(bar), state);
    reset_menu_bar_headings(ctx, bar);

    // 8. The headings.
    for (const MenuHeadingFn& heading : headings) heading(bar_region);

    // 9-11. Validate or finish the switch.
    const std::vector<MenuNavRow> entries = load_menu_bar_nav_state(ctx, bar).value_or(MenuBarNavState{}).entries;
    const Id complete_key = menu_bar_complete_key(bar);
    // Rollback: close the target's menu, reopen the previous one with its old submenu and position
    // if it is still enabled, and leave the old focus for step 3 of the next pass to restore.
    if (hover.transfer == 1 && !is_enabled_entry(entries, hover.target)) {
      ctx.close_popup_if_open(heading_popup(hover.target));
      surrender_focus(ctx, Id::from_raw(hover.target));
      if (is_enabled_entry(entries, hover.previous)) {
        close_popup_chain(ctx, heading_popup(hover.previous));
        set_open_submenu(ctx, heading_popup(hover.previous), hover.previous_submenu);
        ctx.open_popup_at(heading_popup(hover.previous), hover.previous_pos);
      }
      if (hover.previous_focus != 0) {
        update_menu_bar_nav_state(ctx, bar, [&](MenuBarNavState& s) {
          s.reveal_heading = hover.previous;
          s.reveal_focus = hover.previous_focus;
        });
      }
      ctx.request_discard("menu hover target became disabled this pass");
      ctx.request_repaint();
    } else if (hover.transfer == 0 && is_enabled_entry(entries, hover.target)) {
      // The old menu's submenu is closed before the target opens, and the target takes the old
      // menu's position.
      if (ctx.is_popup_open(heading_popup(hover.previous))) set_open_submenu(ctx, heading_popup(hover.previous), 0);
      ctx.open_popup_at(heading_popup(hover.target), hover.previous_pos);
      focus_menu_target(ctx, Id::from_raw(hover.target));
    }
    ctx.memory().insert_temp(complete_key, entries);
  });
  // Set inside the child callback, so this relies on child running it before it returns.
  return bar_id;
}

}  // namespace tessel
