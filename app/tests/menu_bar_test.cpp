// The menu bar through the harness: the shared row width and its
// alignment pass, and moving between menus with the arrow keys.

#include <algorithm>

#include <gtest/gtest.h>

#include "app/tests/menu_host.hpp"
#include "kit/tessel/menu/menu_keyboard.hpp"
#include "kit/tessel/ui/menu_nav_state.hpp"

namespace mln::app {
namespace {

using testing::MenuHost;
using testing::T;

// The heading must be in the last frame, since its id is read from there. The "popup" suffix has
// to match the one the menu bar uses, or the open checks look at a different popup.
tessel::Id popup_of(const MenuHost& m, std::string_view title) { return m.must(title).id.with("popup"); }
bool is_open(MenuHost& m, std::string_view title) { return m.h.ctx().is_popup_open(popup_of(m, title)); }

// Counts the passes thrown away for exactly this reason, so discards for other causes do not
// disturb a test.
int discards_with(const tessel::FrameOutput& out, std::string_view reason) {
  return static_cast<int>(std::count(out.discard_reasons.begin(), out.discard_reasons.end(), reason));
}

// Focuses a heading and opens its menu from the keyboard, at its first row.
void open_by_keyboard(MenuHost& m, std::string_view title) {
  m.h.ctx().request_focus(m.must(title).id, true);
  // The heading takes the focus in a frame of its own before the arrow is sent.
  m.frame();
  m.h.press_key(tessel::Key::ArrowDown);
  m.settle();
}

TEST(MenuBar, RowsShareOneWidthNeverUnder232) {
  MenuHost m;
  m.settle();
  m.open(T("menu.view"));
  m.hover(T("menu.accent_sub"));  // four short labels
  for (std::string_view row : {T("accent.teal"), T("accent.blue"), T("accent.amber"), T("accent.graphite")}) {
    EXPECT_FLOAT_EQ(m.must(row).rect.width(), 232.0f) << row;
  }
  // The first Escape closes the sub-menu and the second closes View.
  m.h.press_key(tessel::Key::Escape);
  m.settle();
  m.h.press_key(tessel::Key::Escape);
  m.settle();
  m.open(T("menu.file"));  // wider rows: every row takes the widest's width
  // Any row could supply this width, as all rows of a menu share it.
  const float widest = m.must(T("menu.open_project")).rect.width();
  EXPECT_GE(widest, 232.0f);
  for (std::string_view row : {T("menu.open_audio"), T("menu.recent"), T("menu.quit"), T("menu.export")}) {
    EXPECT_FLOAT_EQ(m.must(row).rect.width(), widest) << row;
  }
}

TEST(MenuBar, AWidthChangeOfHalfAPixelIsKeptAndALargerOneMeasuredOnce) {
  // One pass a frame, as the window runs: a discard hides the popup's first frame.
  MenuHost m;
  m.settle();
  m.open(T("menu.file"));
  const tessel::Id popup = popup_of(m, T("menu.file"));
  const float width = tessel::menu_layout_width(m.h.ctx(), popup);
  // Above the floor of 232 the labels decide the width, which the cases below depend on.
  ASSERT_GT(width, 232.0f);

  struct Case {
    float stored;
    int discards;
    float after;
  };
  // A stored width half a pixel off is kept without a new pass. One that is 2 pixels off costs one
  // discarded pass and ends at the measured width.
  for (const Case c : {Case{width - 0.5f, 0, width - 0.5f}, Case{width - 2.0f, 1, width}}) {
    m.h.press_key(tessel::Key::Escape);
    m.settle();
    ASSERT_FALSE(is_open(m, T("menu.file")));
    // The stored width outlives the closed menu, so it can be planted here and is used at the next
    // opening.
    tessel::update_menu_nav_state(m.h.ctx(), popup, [&](tessel::MenuNavState& s) { s.layout_width = c.stored; });
    m.h.click(m.must(T("menu.file")).rect.center());
    int discards = 0;
    // Summed over three frames, so a single discard shows that the width settles and is not
    // measured anew in each frame.
    for (int i = 0; i < 3; ++i) discards += discards_with(m.frame(), "align menu row widths");
    EXPECT_EQ(discards, c.discards) << c.stored;
    EXPECT_FLOAT_EQ(tessel::menu_layout_width(m.h.ctx(), popup), c.after) << c.stored;
  }
}

// File is the first heading and Help the last, so the arrows wrap round at both ends.
TEST(MenuBar, LeftInFileOpensHelpAndRightInHelpOpensFile) {
  MenuHost m;
  m.settle();
  open_by_keyboard(m, T("menu.file"));
  ASSERT_TRUE(is_open(m, T("menu.file")));
  m.h.press_key(tessel::Key::ArrowLeft);
  m.settle();
  EXPECT_TRUE(is_open(m, T("menu.help")));
  EXPECT_FALSE(is_open(m, T("menu.file")));
  m.h.press_key(tessel::Key::ArrowRight);
  m.settle();
  EXPECT_TRUE(is_open(m, T("menu.file")));
  EXPECT_FALSE(is_open(m, T("menu.help")));
}

TEST(MenuBar, LeftInASubMenuClosesOnlyItAndFocusesItsRow) {
  MenuHost m;
  m.settle();
  open_by_keyboard(m, T("menu.view"));
  const tessel::Id appearance = m.must(T("menu.theme_sub")).id;
  // Right opens a sub-menu only from its own row, so the focus must be on that row before the key
  // is sent.
  ASSERT_EQ(m.h.ctx().focused(), appearance) << "the first row of View";
  m.h.press_key(tessel::Key::ArrowRight);
  m.settle();
  ASSERT_EQ(m.h.ctx().focused(), m.must(T("theme.system")).id);
  m.h.press_key(tessel::Key::ArrowLeft);
  m.settle();
  EXPECT_TRUE(is_open(m, T("menu.view")));
  // 0 means that View has no sub-menu open.
  EXPECT_EQ(tessel::open_submenu_of(m.h.ctx(), popup_of(m, T("menu.view"))), 0u);
  EXPECT_FALSE(m.node(T("theme.system")));
  EXPECT_EQ(m.h.ctx().focused(), appearance);
}

TEST(MenuBar, TheBrandsEmblemOpensAboutInTheSamePass) {
  MenuHost m;
  m.settle();
  std::vector<tessel::AccessNode> brand;
  for (const tessel::AccessNode& n : m.h.last().access_nodes) {
    if (n.label == "Marrowline") brand.push_back(n);
  }
  ASSERT_EQ(brand.size(), 2u) << "the emblem and the product name";
  // The name is tried first, while About is still closed.
  m.h.click(brand[1].rect.center());
  m.frame();
  EXPECT_TRUE(m.actions.empty()) << "the name does nothing";
  m.h.click(brand[0].rect.center());
  m.frame();
  // Each frame starts again from `base`, so the open flag is readable only right after the frame
  // that handled the click. Running settle() here would lose it.
  EXPECT_TRUE(m.state.about_open);
  EXPECT_EQ(m.actions, std::vector<AppAction>{actions::ShowAbout{true}});
}

}  // namespace
}  // namespace mln::app
