// The title bar: corners, double-click maximise and restore, the brand's
// document title (cut, marked unsaved, left out when the menus leave no
// room), the emblem that opens the about dialog, and the window's close
// button, which asks before unsaved edits are lost.

#include "app/views/shell/title_bar.hpp"

#include <gtest/gtest.h>

#include "app/tests/app_fixture.hpp"
#include "app/tests/shell_rig.hpp"
#include "tests/support/kit_shapes.hpp"

namespace mln::app {
namespace {

using testing::ShellRig;

// Draws the title bar alone, without the rest of the window. Tests change document, menu_width or
// the viewport and call bar_frame(); the helpers below then read the output of that last frame.
struct BarRig : ShellRig {
  domain::SessionDocument document;
  float menu_width = 300.0f;

  // The view points at this object's own document, so edits to it show in the next frame. A copied
  // rig would still point at the document of the first one.
  BarRig() { view.document = &document; }
  // Gives the bar a root region covering the screen on the background layer, and returns the
  // actions pushed while drawing it.
  std::vector<AppAction> bar_frame() {
    return frame([&](tessel::Context& ctx, std::vector<AppAction>& actions) {
      tessel::Region root(ctx, tessel::Id::from_text("root"), tessel::LayerId{tessel::Order::Background, {}},
                          ctx.screen_rect(), tessel::RegionKind::Generic);
      draw_title_bar(root, view, state, actions, menu_width, {});
    });
  }
  std::vector<std::string> texts() const { return test::painted_texts(h.last()); }
  // Compares whole painted texts, not parts of them, so a cut title does not count as the full
  // one.
  bool shows(std::string_view text) const {
    for (const std::string& t : texts()) {
      if (t == text) return true;
    }
    return false;
  }
  // The bar's fill: the first rectangle painted.
  tessel::CornerRadius corners() const {
    const auto rects = test::shapes_of<tessel::RectShape>(h.last());
    // A fatal ASSERT needs a function returning void, so an empty list is reported here and the
    // next line falls back to square corners.
    EXPECT_FALSE(rects.empty());
    return rects.empty() ? tessel::CornerRadius{} : rects.front().shape.radius;
  }
  template <class C>
  std::vector<C> commands() const {
    std::vector<C> found;
    for (const auto& c : h.last().viewport_commands) {
      if (const C* x = std::get_if<C>(&c)) found.push_back(*x);
    }
    return found;
  }
};

TEST(TitleBar, RoundedTopCornersUnlessMaximized) {
  BarRig rig;
  rig.bar_frame();
  EXPECT_EQ(rig.corners(), (tessel::CornerRadius{10, 10, 0, 0}));
  rig.h.set_viewport({.maximized = true});
  rig.bar_frame();
  EXPECT_EQ(rig.corners(), tessel::CornerRadius{});
}

TEST(TitleBar, DoubleClickOnTheEmptyBarMaximizesAndRestores) {
  for (const bool maximized : {false, true}) {
    // A new rig for each starting state, so no click or viewport carries over from the other
    // round.
    BarRig rig;
    rig.h.set_viewport({.maximized = maximized});
    rig.bar_frame();
    const tessel::Vec2 empty{700.0f, 22.0f};  // between the menus and the window buttons
    rig.h.click(empty);
    rig.bar_frame();
    EXPECT_TRUE(rig.commands<tessel::MaximizeCommand>().empty()) << "one click does nothing";
    rig.h.advance_time(0.1);
    rig.h.move_pointer(empty);
    rig.h.press_pointer(empty, tessel::PointerButton::Primary, 2);
    rig.h.release_pointer(empty, tessel::PointerButton::Primary, 2);
    rig.bar_frame();
    const auto commands = rig.commands<tessel::MaximizeCommand>();
    ASSERT_EQ(commands.size(), 1u) << maximized;
    // The command carries the state to go to, hence the opposite of the one the window is in.
    EXPECT_EQ(commands[0].maximized, !maximized);
  }
}

TEST(TitleBar, TheBarsEmptyPartDragsTheWindow) {
  BarRig rig;
  rig.bar_frame();
  bool draggable = false, emblem_normal = false;
  for (const tessel::HitZone& z : rig.h.last().hit_zones) {
    // Any matching zone is enough here; which one wins where zones overlap is left to the menu
    // title test further down.
    if (z.kind == tessel::HitKind::Draggable && z.rect.contains({700.0f, 22.0f})) draggable = true;
    if (z.kind == tessel::HitKind::Normal && z.rect.contains({25.0f, 22.0f})) emblem_normal = true;
  }
  EXPECT_TRUE(draggable);
  EXPECT_TRUE(emblem_normal);
}

TEST(TitleBar, BrandTitleMarkerAndRoom) {
  BarRig rig;
  rig.document.title = "Groove";
  rig.bar_frame();
  EXPECT_TRUE(rig.shows("Marrowline"));
  EXPECT_TRUE(rig.shows("\u00B7"));
  EXPECT_TRUE(rig.shows("Groove"));
  EXPECT_FALSE(rig.shows(" \u2022"));
  rig.document.dirty = true;
  rig.bar_frame();
  EXPECT_TRUE(rig.shows(" \u2022"));
  // Menus that leave the brand no room: emblem and name only.
  rig.menu_width = 1300.0f;
  rig.bar_frame();
  EXPECT_TRUE(rig.shows("Marrowline"));
  // The title and the unsaved flag are still set at this point, so it is the width alone that
  // removes the separator and the title.
  EXPECT_FALSE(rig.shows("\u00B7"));
  EXPECT_FALSE(rig.shows("Groove"));
}

TEST(TitleBar, ALongTitleIsCutAndItsTooltipShowsItWhole) {
  BarRig rig;
  // Wide enough to squeeze the title, but narrower than the 1300 that drops it altogether in the
  // test above.
  rig.menu_width = 1000.0f;
  rig.document.title = std::string(60, 'W') + " Long Session Name";
  rig.bar_frame();
  std::string cut;
  for (const std::string& t : rig.texts()) {
    if (t.starts_with("WWW")) cut = t;
  }
  ASSERT_FALSE(cut.empty());
  EXPECT_TRUE(cut.ends_with("\u2026")) << cut;
  const auto node = rig.node(cut);
  ASSERT_TRUE(node.has_value());
  rig.h.move_pointer(node->rect.center());
  // The tooltip may take a number of frames to appear, so this draws up to 50 and stops at the
  // first that shows it. The bar itself paints the cut text, so a match on the whole title has to
  // come from the tooltip.
  for (int i = 0; i < 50 && !rig.shows(rig.document.title); ++i) rig.bar_frame();
  EXPECT_TRUE(rig.shows(rig.document.title));
}

TEST(TitleBar, EmblemOpensAboutAndTheNameDoesNothing) {
  BarRig rig;
  rig.bar_frame();
  // Copies the nodes out, so their rectangles stay usable after later frames replace the harness's
  // last output.
  const auto names = [&] {
    std::vector<tessel::AccessNode> found;
    for (const auto& n : rig.h.last().access_nodes) {
      if (n.label == "Marrowline") found.push_back(n);
    }
    return found;
  }();
  ASSERT_EQ(names.size(), 2u);  // the emblem, then the name
  rig.h.click(names[1].rect.center());
  // No action may come from the name, although it carries the same label as the emblem.
  EXPECT_TRUE(rig.bar_frame().empty());
  EXPECT_FALSE(rig.state.about_open);
  rig.h.click(names[0].rect.center());
  EXPECT_EQ(rig.bar_frame(), std::vector<AppAction>{actions::ShowAbout{true}});
  EXPECT_TRUE(rig.state.about_open);
}

TEST(TitleBar, CloseWithUnsavedEditsAsksFirst) {
  testing::FakeClock clock;
  tessel::Harness h(tessel::HarnessSpec{.screen_size = {1340.0f, 860.0f}, .max_passes = 2});
  auto app = testing::make_windowed_test_app(h, clock);
  app->ui_state.startup_open = false;
  app->document.dirty = true;
  testing::run_app_frame(h, *app);
  const tessel::FrameOutput shown = testing::run_app_frame(h, *app);
  std::optional<tessel::Rect> close;
  for (const auto& n : shown.access_nodes) {
    // Takes the first node with this label; later ones do not replace it.
    if (n.label == "Close" && !close) close = n.rect;
  }
  ASSERT_TRUE(close);
  h.click(close->center());
  testing::run_app_frame(h, *app);
  // The click leaves a question pending instead of closing: close_allowed has to stay false until
  // it is answered.
  EXPECT_EQ(app->ui_state.pending_confirm, ConfirmKind::QuitApp);
  EXPECT_FALSE(app->close_allowed);
  bool question = false;
  // The question may be painted in any of the next three frames, so the flag stays set once it has
  // been seen.
  for (int i = 0; i < 3; ++i) {
    for (const std::string& t : test::painted_texts(testing::run_app_frame(h, *app))) {
      question = question || t == "Save changes before closing Marrowline?";
    }
  }
  EXPECT_TRUE(question);
}

}  // namespace
}  // namespace mln::app

namespace mln::app {
namespace {

// The rows a menu's popup records come between its title and the next title.
std::size_t rows_between(const tessel::FrameOutput& out, std::string_view from, std::string_view to) {
  std::size_t rows = 0;
  bool inside = false;
  for (const auto& n : out.access_nodes) {
    // The order of the three checks matters: stopping comes first and switching on comes last, so
    // neither title is counted as a row. If the second title never comes, everything after the
    // first is counted.
    if (n.label == to) break;
    if (inside) ++rows;
    if (n.label == from) inside = true;
  }
  return rows;
}

TEST(TitleBar, MenuTitlesTakeClicksOverTheDragArea) {
  testing::FakeClock clock;
  tessel::Harness h(tessel::HarnessSpec{.screen_size = {1340.0f, 860.0f}, .max_passes = 2});
  auto app = testing::make_windowed_test_app(h, clock);
  app->ui_state.startup_open = false;
  testing::run_app_frame(h, *app);
  tessel::FrameOutput out = testing::run_app_frame(h, *app);
  std::optional<tessel::Rect> file;
  for (const auto& n : out.access_nodes) {
    if (n.label == "File") file = n.rect;
  }
  ASSERT_TRUE(file);
  bool normal = false;
  for (const tessel::HitZone& z : out.hit_zones) {
    // Assigned for each zone that holds the point, not combined with the earlier ones, so a
    // draggable zone listed after the title's own would turn it back to false.
    if (z.rect.contains(file->center())) normal = z.kind == tessel::HitKind::Normal;  // the last one wins
  }
  EXPECT_TRUE(normal) << "the window manager leaves the titles to us";
  // As a pointer does it: it rests on the title, then presses and lets go.
  h.move_pointer(file->center());
  testing::run_app_frame(h, *app);
  h.press_pointer(file->center());
  testing::run_app_frame(h, *app);
  h.release_pointer(file->center());
  for (int i = 0; i < 3; ++i) out = testing::run_app_frame(h, *app);
  // The rows are recorded right after their own title, so counting up to the next title shows that
  // the File menu is open and complete.
  EXPECT_EQ(rows_between(out, "File", "Edit"), 9u);
}

}  // namespace
}  // namespace mln::app
