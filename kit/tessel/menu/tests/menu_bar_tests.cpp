/*
 * Drives a whole menu bar through the harness and checks how focus and open menus move between
 * headings. Each test builds its own BarHost, settles it so that headings are registered and have
 * rects, then feeds keys or pointer moves and runs frames. Input takes effect only when a frame
 * runs, so the number of frames between a key and its check matters. Results are read from the
 * context's focus and popup state and from what the fixture recorded in the last pass.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/tessel/menu/tests/menu_bar_fixture.hpp"

namespace tessel {
namespace {

using test::BarHost;

// Positions in heading_titles, which also index the fixture's headings, shown and enabled arrays.
constexpr std::size_t file = 0;
constexpr std::size_t edit = 1;
constexpr std::size_t view = 4;
constexpr std::size_t help = 5;

// The frame lets the bar run once with the heading focused before a test presses a key.
void focus_heading(BarHost& b, std::size_t i) {
  b.h.ctx().request_focus(b.headings[i].id, true);
  b.frame();
}

void open_by_click(BarHost& b, std::size_t i) {
  b.h.click(b.centre(i));
  b.settle(3);
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_TRUE(b.open(i));
}

int open_count(BarHost& b) {
  int n = 0;
  for (std::size_t i = 0; i < 6; ++i) n += b.open(i) ? 1 : 0;
  return n;
}

TEST(MenuBar, LeftAndRightMoveFocusOnlyWhileNoMenuIsOpenAndWrap) {
  BarHost b;
  b.settle();
  focus_heading(b, file);
  // From heading 0 Left wraps to 5, and the Right that follows wraps back to 0.
  b.h.press_key(Key::ArrowLeft);
  b.frame();
  EXPECT_EQ(b.focused(), b.headings[help].id);
  b.h.press_key(Key::ArrowRight);
  b.frame();
  EXPECT_EQ(b.focused(), b.headings[file].id);
  b.h.press_key(Key::ArrowRight);
  b.frame();
  EXPECT_EQ(b.focused(), b.headings[edit].id);
  EXPECT_EQ(open_count(b), 0);
}

TEST(MenuBar, WithAMenuOpenTheNeighbourOpensAtItsFirstRow) {
  BarHost b;
  b.settle();
  focus_heading(b, file);
  b.h.press_key(Key::ArrowDown);
  // A newly opened menu is first measured unseen, so its first row has the focus only after a
  // second frame.
  b.settle(2);
  ASSERT_EQ(b.focused(), b.id_of("Open audio"));
  b.h.press_key(Key::ArrowRight);  // in the File menu: to Edit
  b.settle(3);
  EXPECT_TRUE(b.open(edit));
  EXPECT_FALSE(b.open(file));
  EXPECT_EQ(b.focused(), b.id_of("Edit row"));

  // With focus back on an open heading, the bar's own keys switch.
  focus_heading(b, edit);
  b.h.press_key(Key::ArrowLeft);
  b.settle(3);
  EXPECT_TRUE(b.open(file));
  EXPECT_EQ(open_count(b), 1);
  EXPECT_EQ(b.focused(), b.id_of("Open audio"));
}

// Covers two levels of arrow keys: in a heading's menu they change headings and wrap from Help to
// File, while Left in a sub-menu steps back to the row that opened it.
TEST(MenuBar, RightInHelpOpensFileAndLeftInAViewSubMenuClosesOnlyIt) {
  BarHost b;
  b.settle();
  focus_heading(b, help);
  b.h.press_key(Key::ArrowDown);
  b.settle(2);
  b.h.press_key(Key::ArrowRight);
  b.settle(3);
  EXPECT_TRUE(b.open(file));
  EXPECT_EQ(b.focused(), b.id_of("Open audio"));

  focus_heading(b, view);
  b.h.press_key(Key::Enter);
  b.settle(2);
  b.h.press_key(Key::ArrowDown);  // Zoom -> Theme
  b.frame();
  ASSERT_EQ(b.focused(), b.submenus["Theme"].id);
  b.h.press_key(Key::ArrowRight);
  b.settle(3);
  ASSERT_EQ(b.focused(), b.id_of("Dark"));
  b.h.press_key(Key::ArrowLeft);
  b.frame();
  EXPECT_TRUE(b.open(view));
  // Zero means that no sub-menu is open, while View's own popup is still up.
  EXPECT_EQ(open_submenu_of(b.h.ctx(), b.popup(view)), 0u);
  EXPECT_EQ(b.focused(), b.submenus["Theme"].id);
}

TEST(MenuBar, AHoverSwitchIsDeferredInOnePassFramesAndImmediateWithABudget) {
  // The budget is the number of passes a frame may take. With 1 the switch cannot be redrawn
  // within the same frame, so the menu appears a frame later; with 3 it appears at once.
  for (const int budget : {1, 3}) {
    BarHost b(HarnessSpec{.max_passes = budget});
    b.settle();
    open_by_click(b, file);
    b.h.move_pointer(b.centre(edit));
    const FrameOutput out = b.frame();
    EXPECT_TRUE(b.open(edit)) << budget;
    EXPECT_FALSE(b.open(file)) << budget;
    EXPECT_EQ(b.focused(), b.headings[edit].id) << budget;
    if (budget == 1) {
      EXPECT_FALSE(b.shown[edit]) << "shows from the next frame";
      EXPECT_EQ(out.passes, 1);
    } else {
      // Switched before the headings were drawn; its unseen sizing pass
      // asked to be measured, and the pass after it shows the menu.
      EXPECT_TRUE(b.shown[edit]);
      EXPECT_EQ(out.passes, 2);
      EXPECT_TRUE(out.discard_reasons.empty());
    }
    b.settle(2);
    EXPECT_TRUE(b.shown[edit]);
  }
}

TEST(MenuBar, ASwitchToAHeadingDisabledThisPassBringsThePreviousMenuBack) {
  BarHost b(HarnessSpec{.max_passes = 3});
  b.settle();
  open_by_click(b, file);
  const Id focused_before = b.focused();
  b.h.move_pointer(b.centre(edit));
  b.enabled[edit] = false;  // enabled last pass, disabled in this one
  // Without a real focus to begin with, the last check could pass by comparing two null ids.
  ASSERT_FALSE(focused_before.is_null());
  const FrameOutput out = b.frame();
  EXPECT_EQ(out.passes, 2) << "the switching pass was discarded";
  EXPECT_TRUE(b.open(file));
  EXPECT_FALSE(b.open(edit));
  EXPECT_TRUE(b.shown[file]);
  EXPECT_EQ(b.focused(), focused_before) << "given back in the pass after the discard";
}

TEST(MenuBar, HoveringHeadingsWithNoMenuOpenSwitchesNothing) {
  BarHost b;
  b.settle();
  for (std::size_t i = 0; i < 6; ++i) {
    // Each heading is hovered for a full frame, so a wrong switch at any of them would leave a
    // menu open.
    b.h.move_pointer(b.centre(i));
    b.frame();
  }
  EXPECT_EQ(open_count(b), 0);
}

TEST(MenuBar, ABarAbsentLastPassIgnoresItsOldHeadings) {
  BarHost b;
  b.settle();
  focus_heading(b, file);
  // One frame without the bar makes the headings it registered out of date.
  b.show_bar = false;
  b.frame();
  b.show_bar = true;
  // Focus is requested directly because focus_heading would run a frame, and the headings would
  // register again before the key arrives.
  b.h.ctx().request_focus(b.headings[file].id, true);
  b.h.press_key(Key::ArrowRight);
  b.frame();
  EXPECT_EQ(b.focused(), b.headings[file].id) << "no bar key before the headings registered anew";
  b.h.press_key(Key::ArrowRight);
  b.frame();
  EXPECT_EQ(b.focused(), b.headings[edit].id);
}

}  // namespace
}  // namespace tessel
