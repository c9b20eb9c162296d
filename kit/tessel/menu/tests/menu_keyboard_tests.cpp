/*
 * Drives menus by keyboard and checks where focus lands and what navigation state is stored. The
 * first test feeds a table of rows straight to the target picker. The others run frames through a
 * harness: a key press or an entry request is queued between frames, the next frame lays out the
 * menu body and acts on it, and the test then reads focus, popup state and saved state. Rows is
 * the common menu body, and it records the row ids that the expected focus is compared with.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "kit/tessel/menu/menu_keyboard.hpp"
#include "kit/tessel/menu/tests/menu_fixture.hpp"

namespace tessel {
namespace {

using test::MenuHost;

// Steps skip disabled rows and wrap. From 13 forward the picker passes disabled 14 and returns to
// 10; from 10 backwards it passes 14 and lands on 13. A focus that is no enabled row has no place
// to step from, so disabled 11 forward gives the first enabled row, 10, and unknown 99 backwards
// gives the last, 13.
TEST(MenuNav, PickTargetTable) {
  const std::vector<MenuNavRow> rows{{10, true}, {11, false}, {12, true}, {13, true}, {14, false}};
  struct Case {
    std::uint64_t focused;
    MenuNavMode mode;
    bool backwards;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {0, MenuNavMode::First, false, 10},  {0, MenuNavMode::Last, false, 13},
      {10, MenuNavMode::Step, false, 12},  {12, MenuNavMode::Step, true, 10},
      {13, MenuNavMode::Step, false, 10},  {10, MenuNavMode::Step, true, 13},
      {11, MenuNavMode::Step, false, 10},  {99, MenuNavMode::Step, true, 13},
      {0, MenuNavMode::Step, false, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pick_menu_nav_target(rows, c.focused, c.mode, c.backwards), c.want)
        << c.focused << " mode " << int(c.mode) << " back " << c.backwards;
  }
  const std::vector<MenuNavRow> off{{1, false}, {2, false}};
  // With no enabled row, or no rows at all, there is no target, so callers must handle an empty
  // result.
  EXPECT_EQ(pick_menu_nav_target(off, 0, MenuNavMode::First, false), std::nullopt);
  EXPECT_EQ(pick_menu_nav_target({}, 0, MenuNavMode::Step, false), std::nullopt);
}

struct Rows {
  std::vector<Id> ids;
  std::vector<bool> enabled{true, true, true};
  void operator()(Region& r) {
    // Cleared on each run, because the body runs once per pass and old ids would shift the indexes
    // the tests use.
    ids.clear();
    for (std::size_t i = 0; i < enabled.size(); ++i) {
      MenuRow row = menu_row_new("Row " + std::to_string(i));
      row.enabled = enabled[i];
      ids.push_back(menu_row(r, enabled[i], row).id);
    }
  }
};

TEST(MenuNav, EntryFocusesFirstOrLastRowAndArrowsWrap) {
  MenuHost m;
  Rows rows;
  // The reference wrapper makes the frame fill this object's ids; a copy of the functor would fill
  // its own.
  m.frame(std::ref(rows));  // sizing frame
  // Entry 1 asks for the last row and entry 0 for the first, so focus starts on row 2, Down wraps
  // to row 0 and Up wraps back to row 2.
  request_menu_keyboard_entry(m.h.ctx(), m.popup, 1);
  m.frame(std::ref(rows));
  EXPECT_EQ(m.h.ctx().focused(), rows.ids[2]);
  m.h.press_key(Key::ArrowDown);
  m.frame(std::ref(rows));
  EXPECT_EQ(m.h.ctx().focused(), rows.ids[0]);
  m.h.press_key(Key::ArrowUp);
  m.frame(std::ref(rows));
  EXPECT_EQ(m.h.ctx().focused(), rows.ids[2]);
  EXPECT_TRUE(load_menu_nav_state(m.h.ctx(), m.popup)->keyboard_active);
}

TEST(MenuNav, AllRowsDisabledKeepsTheEntryUntilOneIsEnabled) {
  MenuHost m;
  Rows rows;
  rows.enabled = {false, false, false};
  m.frame(std::ref(rows));
  request_menu_keyboard_entry(m.h.ctx(), m.popup, 0);
  m.frame(std::ref(rows));
  // No row could take the focus, so the request for entry 0 is still stored after the frame.
  EXPECT_EQ(load_menu_nav_state(m.h.ctx(), m.popup)->pending_entry, 0);
  rows.enabled = {false, true, true};
  m.frame(std::ref(rows));
  // Row 0 is still disabled, so the waiting entry lands on row 1, the first enabled one.
  EXPECT_EQ(m.h.ctx().focused(), rows.ids[1]);
}

TEST(MenuNav, ASizingPassTakesNoKeyAndTheEntryWaits) {
  MenuHost m;
  Rows rows;
  m.frame(std::ref(rows));
  request_menu_keyboard_entry(m.h.ctx(), m.popup, 0);
  m.h.set_will_discard(true);
  m.h.press_key(Key::ArrowDown);
  // Starts at -1 so that a callback that never ran cannot pass for a count of 0 or 1.
  int downs_left = -1;
  m.h.run([&](Context& ctx) {
    // The popup is shown by hand here so that the presses can be counted after the menu body but
    // within the same frame.
    show_popup(ctx, m.popup, Align2::left_top(), [&](Region& r) { run_menu_body(r, m.level, dark_theme(), std::ref(rows)); });
    downs_left = ctx.input().count_presses({}, Key::ArrowDown);
  });
  // One press left means the menu did not consume the key during the pass marked for discarding.
  EXPECT_EQ(downs_left, 1);
  EXPECT_EQ(load_menu_nav_state(m.h.ctx(), m.popup)->pending_entry, 0);
  m.h.set_will_discard(false);
  m.frame(std::ref(rows));
  EXPECT_EQ(m.h.ctx().focused(), rows.ids[0]);
}

TEST(MenuNav, FocusInATextFieldLeavesArrowsButEscapeClosesTheMenu) {
  MenuHost m;
  Rows rows;
  m.frame(std::ref(rows));
  m.frame(std::ref(rows));
  const Id field = Id::from_raw(0xF1E1D);
  m.h.ctx().request_focus(field, true);
  m.h.press_key(Key::ArrowDown);
  int downs_left = -1;
  m.h.run([&](Context& ctx) {
    // Nothing draws a real text field in this test, so its id is registered by hand in the frame.
    ctx.register_focus_interest(field);
    show_popup(ctx, m.popup, Align2::left_top(), [&](Region& r) { run_menu_body(r, m.level, dark_theme(), std::ref(rows)); });
    downs_left = ctx.input().count_presses({}, Key::ArrowDown);
  });
  EXPECT_EQ(downs_left, 1);
  EXPECT_EQ(m.h.ctx().focused(), field);
  m.h.press_key(Key::Escape);
  m.frame(std::ref(rows));
  EXPECT_FALSE(m.h.ctx().is_popup_open(m.popup));
  const auto s = load_menu_nav_state(m.h.ctx(), m.popup);
  ASSERT_TRUE(s);
  // Escape works although focus is outside the rows: the popup closes, the state is marked closed
  // and focus goes to the opener.
  EXPECT_TRUE(s->closed);
  EXPECT_EQ(m.h.ctx().focused(), Id::from_raw(m.level.opener));
}

TEST(MenuNav, ArrowLeftInASubMenuClosesOnlyItAndFocusesItsRow) {
  Harness h;
  const Id parent = Id::from_raw(0x51).with("popup");
  const Id sub_row = Id::from_raw(0x99);
  const Id sub = sub_row.with("submenu");
  // The level holds the opening row, the submenu and the parent menu. Left needs the first to know
  // where focus returns and the third to know whose open submenu to clear.
  const MenuLevel level{sub_row.value(), sub.value(), parent.value(), 0};
  set_open_submenu(h.ctx(), parent, sub.value());
  Rows rows;
  auto ui = [&](Context& ctx) {
    AreaSpec spec;
    spec.id = sub;
    spec.kind = RegionKind::Menu;
    show_area(ctx, spec, [&](Region& r) { run_menu_body(r, level, dark_theme(), std::ref(rows)); });
  };
  h.run(ui);
  request_menu_keyboard_entry(h.ctx(), sub, 0);
  h.run(ui);
  // Stops the test here if entry failed, since Left must be pressed with focus inside the submenu.
  ASSERT_EQ(h.ctx().focused(), rows.ids[0]);
  h.press_key(Key::ArrowLeft);
  h.run(ui);
  // Zero means that the parent has no open submenu.
  EXPECT_EQ(open_submenu_of(h.ctx(), parent), 0u);
  EXPECT_EQ(h.ctx().focused(), sub_row);
  EXPECT_TRUE(load_menu_nav_state(h.ctx(), sub)->closed);
}

TEST(MenuNav, ArrowLeftInTheFirstMenuSwitchesToTheLastHeading) {
  MenuHost m;
  const Id bar = Id::from_raw(0xBA4);
  m.level.bar = bar.value();
  const std::vector<MenuNavRow> headings{{0x51, true}, {0x52, true}, {0x56, true}};
  // No menu bar runs in this test, so the heading list it would leave in memory is stored by hand.
  m.h.ctx().memory().insert_temp(menu_bar_complete_key(bar), headings);
  Rows rows;
  m.frame(std::ref(rows));
  m.frame(std::ref(rows));
  m.h.press_key(Key::ArrowLeft);
  m.frame(std::ref(rows));
  EXPECT_FALSE(m.h.ctx().is_popup_open(m.popup));
  // Going left from the first heading wraps to the last, 0x56, which becomes both the switch
  // target and the focus.
  EXPECT_EQ(load_menu_bar_nav_state(m.h.ctx(), bar)->switch_target, 0x56u);
  EXPECT_EQ(m.h.ctx().focused(), Id::from_raw(0x56));
}

TEST(MenuNav, HeadingAndSubMenuRowKeys) {
  Harness h;
  // The flag passed to menu_button_keys is true for a submenu row and false for a bar heading.
  // Right opens only the row, while Down and Up open a heading at its first row (entry 0) or last
  // row (entry 1).
  MenuButtonKeys heading_up, heading_down, row_right, heading_right;
  h.press_key(Key::ArrowUp);
  h.run([&](Context& ctx) { heading_up = menu_button_keys(ctx, false); });
  h.press_key(Key::ArrowDown);
  h.run([&](Context& ctx) { heading_down = menu_button_keys(ctx, false); });
  h.press_key(Key::ArrowRight);
  h.run([&](Context& ctx) { row_right = menu_button_keys(ctx, true); });
  h.press_key(Key::ArrowRight);
  h.run([&](Context& ctx) { heading_right = menu_button_keys(ctx, false); });
  EXPECT_TRUE(heading_up.open);
  EXPECT_EQ(heading_up.entry, 1);
  EXPECT_TRUE(heading_down.open);
  EXPECT_EQ(heading_down.entry, 0);
  EXPECT_TRUE(row_right.open);
  EXPECT_FALSE(heading_right.open);
}

}  // namespace
}  // namespace tessel
