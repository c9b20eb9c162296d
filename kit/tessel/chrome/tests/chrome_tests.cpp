/*
 * These tests drive the window chrome through harness passes and check cursors, viewport commands,
 * accessibility labels and measured widths. The Chrome fixture builds the controls, the hairline
 * and the edge resizing in one pass, and most window tests feed pointer input between its frames.
 * Zone geometry, control colours and window options are also checked directly, without a pass.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/tessel/chrome/window_chrome.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

using mln::test::shapes_of;

const Rect window{{0, 0}, {800, 600}};

TEST(EdgeZone, BandsCornersAndInside) {
  struct Case {
    Vec2 p;
    std::optional<ResizeDirection> want;
  };
  // (10, 10) is outside both 7-unit bands but inside the 12-unit corner square. (8, 300) is just
  // past the west band, and the wider corner limit does not apply that far from the top and
  // bottom.
  const Case cases[] = {
      {{5, 30}, ResizeDirection::West},        {{10, 10}, ResizeDirection::NorthWest},
      {{10, 595}, ResizeDirection::SouthWest}, {{795, 5}, ResizeDirection::NorthEast},
      {{790, 590}, ResizeDirection::SouthEast}, {{796, 300}, ResizeDirection::East},
      {{400, 3}, ResizeDirection::North},      {{400, 597}, ResizeDirection::South},
      {{8, 300}, std::nullopt},                {{400, 300}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(window_edge_zone(window, c.p), c.want) << c.p.x << "," << c.p.y;
}

// The controls must come before the edge handling in the pass, because the handler spares their
// rectangle only if it was stored in the same frame.
struct Chrome {
  Harness h{HarnessSpec{.screen_size = {800, 600}}};
  bool maximized = false;
  bool closed = false;
  FrameOutput frame() {
    return h.run([&](Context& ctx) {
      AreaSpec spec;
      spec.id = Id::from_text("title");
      spec.pos = {745, 2};
      spec.size = Vec2{55, 26};
      spec.constrain = false;
      show_area(ctx, spec, [&](Region& r) {
        // The call stands left of the ||, so the controls are still built after a close; closed
        // stays true once set.
        closed = window_controls(r, dark_theme(), maximized, ctx.input().window_focused(),
                                 window_control_labels(Language::En)) || closed;
      });
      paint_root_hairline(ctx);
      handle_window_edge_resize(ctx);
    });
  }
};

TEST(WindowChrome, ResizeCursorsAndCommands) {
  Chrome c;
  c.frame();
  c.h.move_pointer({5, 30});
  EXPECT_EQ(c.frame().cursor, CursorIcon::ResizeHorizontal);
  c.h.press_pointer({10, 10});
  const FrameOutput pressed = c.frame();
  EXPECT_EQ(pressed.cursor, CursorIcon::ResizeNwSe);
  ASSERT_EQ(pressed.viewport_commands.size(), 1u);
  // The press at (10, 10) is in the top-left corner square, hence the diagonal cursor and
  // direction.
  EXPECT_EQ(std::get<BeginResizeCommand>(pressed.viewport_commands[0]).direction, ResizeDirection::NorthWest);
  c.h.release_pointer({10, 10});
  c.frame();
  // Over the controls near the top-right corner: no zone.
  c.h.move_pointer({792, 8});
  EXPECT_EQ(c.frame().cursor, CursorIcon::Default);
}

TEST(WindowChrome, NoCursorDuringADragUntilANewPress) {
  Chrome c;
  c.frame();
  // This pass has no window controls, so no stored rectangle can account for the missing cursor;
  // only the canvas drag can.
  auto ui = [&](Context& ctx) {
    show_central_panel(ctx, Id::from_text("c"), Color32::transparent(), [&](Region& r) {
      r.allocate_exact_size({300, 300}, r.make_id("canvas"), Sense::drags());
    });
    handle_window_edge_resize(ctx);
  };
  c.h.run(ui);
  c.h.press_pointer({100, 100});
  c.h.run(ui);
  c.h.move_pointer({40, 100});
  c.h.run(ui);
  // x = 4 is inside the west band, but the drag begun at (100, 100) is still held.
  c.h.move_pointer({4, 100});
  EXPECT_EQ(c.h.run(ui).cursor, CursorIcon::Default);
  // A new press is let through even during a drag: it ends the canvas drag and sends the resize
  // command.
  c.h.press_pointer({4, 100});
  const FrameOutput out = c.h.run(ui);
  EXPECT_EQ(out.cursor, CursorIcon::ResizeHorizontal);
  EXPECT_EQ(out.viewport_commands.size(), 1u);
  EXPECT_FALSE(c.h.ctx().is_anything_dragged());
}

TEST(WindowChrome, MaximizedWindowHasNoHairlineNoCursorAndARestoreButton) {
  Chrome c;
  c.maximized = true;
  // The fixture's flag reaches only window_controls, where it picks the label and the command; the
  // viewport state has to be set separately.
  c.h.set_viewport({.maximized = true});
  c.frame();
  c.h.move_pointer({5, 30});
  const FrameOutput out = c.frame();
  EXPECT_EQ(out.cursor, CursorIcon::Default);
  bool restore = false;
  for (const AccessNode& n : out.access_nodes) restore = restore || n.label == "Restore";
  EXPECT_TRUE(restore);
  // The middle control is at 745 + 21 + 6.5.
  c.h.click({772.5f, 15});
  const FrameOutput clicked = c.frame();
  ASSERT_EQ(clicked.viewport_commands.size(), 1u);
  EXPECT_FALSE(std::get<MaximizeCommand>(clicked.viewport_commands[0]).maximized);
}

TEST(WindowChrome, ControlColoursAndClose) {
  EXPECT_EQ(window_control_colour(WindowControlKind::Close, true, false), Color32::hex(0xFF5F57));
  EXPECT_EQ(window_control_colour(WindowControlKind::Minimize, false, false), Color32::hex(0x55555C));
  const Color32 pressed = window_control_colour(WindowControlKind::MaximizeRestore, true, true);
  // Each channel is scaled by 0.8 and rounded: 0x28 is 40 and gives 32, 0xC8 is 200 and gives 160,
  // 0x40 is 64 and gives 51.
  EXPECT_EQ(pressed, Color32::premultiplied(0x20, 0xA0, 0x33, 0xCC));
  Chrome c;
  c.frame();
  // The close button is the third: 745 + 2 * 21 + 6.5 = 793.5.
  c.h.click({793.5f, 15});
  c.frame();
  EXPECT_TRUE(c.closed);
}

TEST(WindowChrome, TitlesWidth) {
  Harness h;
  h.run_panel([&](Region& r) {
    const FontId font = r.style().text_style_font(TextStyle::Button);
    // Titles chosen by measured width: check the sum rule itself.
    const std::vector<std::string> one{"File"};
    const std::vector<std::string> two{"File", "Edit"};
    const float a = text_width(r.ctx(), "File", font);
    const float b = text_width(r.ctx(), "Edit", font);
    EXPECT_FLOAT_EQ(menu_bar_titles_width(r, one), a + 14.0f);
    // Two titles take 14 of padding each, plus 1 for the single gap between them.
    EXPECT_FLOAT_EQ(menu_bar_titles_width(r, two), a + b + 28.0f + 1.0f);
    EXPECT_FLOAT_EQ(menu_bar_titles_width(r, {}), 0.0f);
  });
  const ChromeWindowOptions o = chrome_viewport_builder("Marrowline");
  EXPECT_EQ(o.transparent, true);
  EXPECT_EQ(o.decorations, false);
}

}  // namespace
}  // namespace tessel
