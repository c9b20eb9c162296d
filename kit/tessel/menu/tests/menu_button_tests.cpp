/*
 * Checks menu headings and sub-menu rows one at a time: opening and closing by key, click and
 * hover, the focus ring, theming and sub-menu placement. Most tests host the bar fixture, open a
 * menu, let it settle past its sizing frame and then compare popup state, focus and chosen counts.
 * Row ids and positions come from the last frame's accessibility records, so a row can be looked
 * up only after a frame has drawn it. The placement test calls place_submenu directly and needs no
 * host.
 */
#include <gtest/gtest.h>

#include "kit/tessel/menu/menu_button.hpp"
#include "kit/tessel/menu/tests/menu_bar_fixture.hpp"

namespace tessel {
namespace {

using test::BarHost;

constexpr std::size_t file = 0;
constexpr std::size_t view = 4;

// Focus on a heading as Tab would leave it.
void focus_heading(BarHost& b, std::size_t i) {
  b.h.ctx().request_focus(b.headings[i].id, true);
  b.frame();
}

// Finds the ring by its shape: a 1 point stroke, no fill and exactly the heading's rect shrunk by
// 0.75. The comparison is exact, so a change to the ring's inset or width must be made here too,
// or the checks that expect no ring would pass for nothing.
bool heading_ring_painted(const FrameOutput& out, const Response& heading) {
  const Rect ring = heading.rect.shrink(0.75f);
  for (const ClippedShape& s : out.shapes) {
    const auto* r = std::get_if<RectShape>(&s.shape);
    if (r && r->stroke.width == 1.0f && r->fill.a == 0 && r->rect == ring) return true;
  }
  return false;
}

TEST(MenuButton, TheWholeRoadFromFileToEnter) {
  BarHost b;
  b.settle();
  focus_heading(b, file);
  b.h.press_key(Key::ArrowDown);
  b.frame();  // opens; the new menu is measured unseen
  EXPECT_TRUE(b.open(file));
  b.frame();
  EXPECT_EQ(b.focused(), b.id_of("Open audio"));
  b.h.press_key(Key::ArrowDown);
  b.frame();
  EXPECT_EQ(b.focused(), b.id_of("Recent"));
  b.h.press_key(Key::ArrowDown);
  b.frame();
  EXPECT_EQ(b.focused(), b.id_of("Save"));
  b.h.press_key(Key::Enter);
  b.frame();
  EXPECT_EQ(b.chosen["Save"], 1);
  EXPECT_FALSE(b.open(file));
  b.frame();
  // Another frame shows that the choice is reported once and not repeated while the menu goes
  // away.
  EXPECT_EQ(b.chosen["Save"], 1);
  EXPECT_FALSE(b.shown[file]);
}

TEST(MenuButton, EnterOpensAClosedHeadingAtItsFirstRowAndClosesItAgain) {
  BarHost b;
  b.settle();
  focus_heading(b, file);
  b.h.press_key(Key::Enter);
  b.frame();
  EXPECT_TRUE(b.open(file));
  b.frame();
  EXPECT_EQ(b.focused(), b.id_of("Open audio"));
  focus_heading(b, file);
  // Moving focus back to the heading does not close its menu; the second Enter does.
  EXPECT_TRUE(b.open(file));
  b.h.press_key(Key::Enter);
  b.frame();
  EXPECT_FALSE(b.open(file));
}

TEST(MenuButton, ClickTogglesAHeadingAndAChosenRowClosesTheChain) {
  BarHost b;
  b.settle();
  b.h.click(b.centre(file));
  b.frame();
  EXPECT_TRUE(b.open(file));
  b.settle();
  EXPECT_TRUE(b.shown[file]);
  b.h.click(b.centre(file));
  b.frame();
  EXPECT_FALSE(b.open(file));
  EXPECT_FALSE(heading_ring_painted(b.h.last(), b.headings[file])) << "a pointer close leaves no ring";

  // Open File, hover Recent, choose a row of the sub-menu.
  b.h.click(b.centre(file));
  b.settle(3);
  b.h.move_pointer(b.submenus["Recent"].rect.center());
  // Hovering alone opens the sub-menu, and the extra frames let it be measured and drawn so that
  // its rows have records.
  b.settle(3);
  const Id recent = b.id_of("one.wav");
  ASSERT_FALSE(recent.is_null());
  Vec2 row_pos;
  for (const AccessNode& n : b.h.last().access_nodes) {
    if (n.label == "one.wav") row_pos = n.rect.center();
  }
  b.h.click(row_pos);
  b.frame();
  EXPECT_EQ(b.chosen["one.wav"], 1);
  // Choosing a row in the sub-menu closes the File menu above it as well, not just the inner
  // level.
  EXPECT_FALSE(b.open(file));
}

TEST(MenuButton, ArrowRightOpensASubMenuThatStaysOpenUnderARestingPointer) {
  BarHost b;
  b.settle();
  b.h.click(b.centre(file));
  b.settle(3);
  // The pointer rests on Save while the keyboard walks to Recent.
  const Rect save = [&] {
    for (const AccessNode& n : b.h.last().access_nodes) {
      if (n.label == "Save") return n.rect;
    }
    return Rect{};
  }();
  b.h.move_pointer(save.center());
  b.frame();
  // Focus goes to Recent while the pointer stays on Save, so keyboard and pointer point at
  // different rows.
  b.h.ctx().request_focus(b.id_of("Recent"), true);
  b.frame();
  b.h.press_key(Key::ArrowRight);
  b.frame();
  // A sub-menu's id derives from its row's id with the salt "submenu", while a heading's menu uses
  // "popup".
  const Id recent_popup = b.submenus["Recent"].id.with("submenu");
  EXPECT_EQ(open_submenu_of(b.h.ctx(), b.popup(file)), recent_popup.value());
  b.settle(3);
  EXPECT_EQ(b.focused(), b.id_of("one.wav"));
  EXPECT_EQ(open_submenu_of(b.h.ctx(), b.popup(file)), recent_popup.value()) << "kept open by the keyboard";

  // Once the pointer moves over another row, hovering rules again.
  b.h.move_pointer(save.center() + Vec2{2, 0});
  b.settle(2);
  EXPECT_EQ(open_submenu_of(b.h.ctx(), b.popup(file)), 0u);
}

TEST(MenuButton, AfterEscapeAStillPointerDoesNotReopenTheSubMenuButAMoveDoes) {
  BarHost b;
  b.settle();
  b.h.click(b.centre(file));
  b.settle(3);
  const Vec2 on_recent = b.submenus["Recent"].rect.center();
  b.h.move_pointer(on_recent);
  b.settle(3);
  const Id recent_popup = b.submenus["Recent"].id.with("submenu");
  ASSERT_EQ(open_submenu_of(b.h.ctx(), b.popup(file)), recent_popup.value());
  b.h.press_key(Key::Escape);
  b.frame();
  EXPECT_EQ(open_submenu_of(b.h.ctx(), b.popup(file)), 0u);
  EXPECT_TRUE(b.open(file)) << "Escape closes the innermost level only";
  // Three frames with the pointer resting on Recent must not open it again. Focus has gone back to
  // the row that owned the sub-menu.
  b.settle(3);
  EXPECT_EQ(open_submenu_of(b.h.ctx(), b.popup(file)), 0u);
  EXPECT_EQ(b.focused(), b.submenus["Recent"].id);
  // A move of a single point within the same row is enough to reopen it.
  b.h.move_pointer(on_recent + Vec2{1, 0});
  b.frame();
  EXPECT_EQ(open_submenu_of(b.h.ctx(), b.popup(file)), recent_popup.value());
}

TEST(MenuButton, DisablingAHeadingClosesItsMenuInTheSamePass) {
  BarHost b;
  b.settle();
  b.h.click(b.centre(view));
  b.settle(3);
  ASSERT_TRUE(b.open(view));
  b.enabled[view] = false;
  // One frame only: the popup has to be closed and hidden by the same frame that first draws the
  // heading disabled.
  b.frame();
  EXPECT_FALSE(b.open(view));
  EXPECT_FALSE(b.shown[view]);
}

TEST(MenuButton, AHeadingRingShowsOnlyWhileClosedAndNotHovered) {
  BarHost b;
  b.settle();
  focus_heading(b, file);
  b.frame();
  EXPECT_TRUE(heading_ring_painted(b.h.last(), b.headings[file]));
  b.h.move_pointer(b.centre(file));
  b.frame();
  b.frame();
  EXPECT_FALSE(heading_ring_painted(b.h.last(), b.headings[file])) << "hovered";
  // Takes the pointer off the heading, so that hovering cannot be the reason the ring is missing
  // in the last check.
  b.h.move_pointer({700, 500});
  b.frame();
  b.h.ctx().request_focus(b.headings[file].id, true);
  b.h.press_key(Key::Enter);
  b.frame();
  ASSERT_TRUE(b.open(file));
  // Puts focus back on the heading after opening, so the open menu alone accounts for the missing
  // ring.
  b.h.ctx().request_focus(b.headings[file].id, true);
  b.frame();
  EXPECT_FALSE(heading_ring_painted(b.h.last(), b.headings[file])) << "open";
}

TEST(MenuButton, SubMenuRowsTakeTheThemeOfTheirRow) {
  BarHost b;
  // Only View's Theme row and its sub-menu are wrapped in the light theme; Zoom next to it stays
  // dark.
  b.submenu_theme = light_theme();
  b.settle();
  b.h.click(b.centre(view));
  b.settle(3);
  b.h.move_pointer(b.submenus["Theme"].rect.center());
  b.settle(3);
  // Presence is asserted first because operator[] on a map would insert a default Theme for a
  // missing row.
  ASSERT_TRUE(b.row_themes.contains("Light"));
  EXPECT_FALSE(b.row_themes["Light"].dark);
  EXPECT_TRUE(b.row_themes["Zoom"].dark);
  EXPECT_TRUE(b.row_themes["Blue"].dark || !b.row_themes.contains("Blue"));
}

TEST(MenuButton, SubMenusOpenBesideTheParentAndFlipWhenShortOfRoom) {
  const Rect screen = Rect::from_min_size({0, 0}, {800, 600});
  const Rect row = Rect::from_min_size({110, 100}, {232, 28});
  struct Case {
    Rect parent;
    float width;
    Vec2 pos;
    Align2 pivot;
  };
  // In the first case the parent ends at 348 and 348 + 244 = 592 fits into 800, so the menu opens
  // on the right. In the second 744 + 244 = 988 does not fit, but 500 - 244 = 256 does, so its
  // right edge sits at the parent's left. In the third 700 + 300 is too far right and 100 - 300 is
  // negative, so it stays on the right. Each y is the row's top of 100 less 6.
  const Case cases[] = {
      {Rect::from_min_size({104, 40}, {244, 200}), 244, {348, 94}, Align2::left_top()},
      {Rect::from_min_size({500, 40}, {244, 200}), 244, {500, 94}, Align2::right_top()},
      {Rect::from_min_size({100, 40}, {600, 200}), 300, {700, 94}, Align2::left_top()},  // no room either side
  };
  for (const Case& c : cases) {
    const SubmenuPlacement at = place_submenu(c.parent, row, c.width, screen);
    EXPECT_EQ(at.pos, c.pos);
    EXPECT_EQ(at.pivot.x, c.pivot.x);
  }
}

}  // namespace
}  // namespace tessel
