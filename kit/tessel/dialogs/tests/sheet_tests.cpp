/*
 * Tests the sheet that dialogs are built on, first its size rules as plain functions, then the
 * widget in a harness. The widget cases run frames with a fixed body and an optional footer, and
 * read the body's value, the panel rectangle and the dismissed flag from the last response. Click
 * positions are worked out from that rectangle, so a frame must have run before a click is aimed.
 */
#include <gtest/gtest.h>

#include "kit/tessel/dialogs/sheet.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "kit/tessel/ui/memory_values.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

TEST(SheetLayout, PanelFloorsAndTheBodyMinimum) {
  // 4 % margins: a 180 x 130 window leaves 165.6 x 119.6 of room.
  const Vec2 small = sheet_panel_size(Rect{{0, 0}, {180, 130}}, 480, std::nullopt);
  // The margin is 4 % on each side, 7.2 px across and 5.2 px down. The room left is narrower than
  // the 200 px floor, and the room wins.
  EXPECT_NEAR(small.x, 180 - 2 * 7.2f, 1e-4);
  EXPECT_NEAR(small.y, 130 - 2 * 5.2f, 1e-4);
  const Vec2 big = sheet_panel_size(Rect{{0, 0}, {1340, 860}}, 100, 50.0f);
  // In a large window the request of 100 x 50 is raised to the floor of 200 x 140.
  EXPECT_EQ(big, (Vec2{200, 140}));
  // A width that is not a number, like a missing height, takes all the room. Here the margin stops
  // at 24 px a side, as 4 % of 1340 would be 53.6.
  EXPECT_EQ(sheet_panel_size(Rect{{0, 0}, {1340, 860}}, std::nanf(""), std::nullopt), (Vec2{1340 - 48, 860 - 48}));
  // Header and footer alone exceed the 100 px panel, so the body keeps its minimum of 40 px
  // instead of going negative.
  EXPECT_EQ(sheet_body_height(100, 60, true, true, 58), 40.0f);
  EXPECT_EQ(sheet_body_height(400, 0, false, false, 58), 400 - 22 - 20 - 4);
}

TEST(SheetBadge, RadiusBySize) {
  // The radius grows with the badge but does not fall below 8, even for a size of zero.
  for (auto [size, radius] : {std::pair{26.0f, 8}, {38.0f, 9}, {42.0f, 10}, {80.0f, 16}, {0.0f, 8}}) {
    EXPECT_EQ(dialog_badge_radius(size), radius) << size;
  }
}

// Runs one sheet with a body of known size that returns 7. It is presented at once, so no entrance
// shifts the panel or asks for repaints while a case measures it.
struct SheetRig {
  Harness h{HarnessSpec{.max_passes = 2}};
  DialogSheet sheet;
  bool with_footer = false;
  float footer_content = 40.0f;
  bool popup = false;
  SheetResponse<int> last{};

  SheetRig() {
    sheet.id = Id::from_text("dk-about");
    sheet.present_at_once = true;
    sheet.width = 420;
  }
  FrameOutput frame() {
    return h.run([&](Context& ctx) {
      if (popup && !ctx.any_popup_open()) ctx.open_popup_at(Id::from_text("dropdown"), {0, 0});
      if (popup) ctx.keep_popup_open(Id::from_text("dropdown"));
      // Left empty unless a footer is wanted; the sheet is handed the empty function in that case.
      RegionFill footer;
      if (with_footer) footer = [&](Region& r) { r.allocate_exact_size({80, footer_content}, Sense::hover()); };
      last = show_dialog_sheet(ctx, sheet, [](Region& r) {
        r.allocate_exact_size({200, 60}, Sense::hover());
        return 7;
      }, footer);
    });
  }
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }
};

TEST(DialogSheetWidget, PassesTheBodyValueAndSettles) {
  SheetRig rig;
  rig.with_footer = true;
  const FrameOutput first = rig.frame();
  // The second pass is needed because the footer's real height is known only after it has been
  // laid out once.
  EXPECT_EQ(first.passes, 2);
  EXPECT_EQ(rig.last.value, 7);
  // Content of 40 px plus 13 px of padding above and below and a 1 px line makes 67, which exceeds
  // the starting 58 and is therefore stored.
  EXPECT_FALSE(rig.last.dismissed);
  // The footer starts from 58 and settles at its measured height.
  EXPECT_EQ(modal_f32_get(rig.h.ctx(), sheet_footer_key(rig.sheet.id)), 13 + 40 + 13 + 1.0f);
  rig.settle();
  EXPECT_FALSE(rig.frame().repaint_now);
  EXPECT_EQ(rig.last.rect.width(), 420.0f);

  // A footer under 58 px keeps the default: nothing stored, nothing to settle.
  SheetRig low;
  low.with_footer = true;
  // With padding and line this comes to 47 px, below the default.
  low.footer_content = 20.0f;
  low.frame();
  EXPECT_FALSE(modal_f32_get(low.h.ctx(), sheet_footer_key(low.sheet.id)).has_value());
}

TEST(DialogSheetWidget, CornerCloseOnlyWithoutAHeader) {
  for (bool header : {false, true}) {
    SheetRig rig;
    rig.sheet.corner_close = true;
    if (header) rig.sheet.header = SheetHeader{205, NoticeTone::Info, false, "Shortcuts", std::nullopt};
    rig.settle();
    const Rect p = rig.last.rect;
    // The same spot is clicked in both rounds, 25 px in from the top right corner; with a header
    // present it must not dismiss the sheet.
    rig.h.click({p.max.x - 25, p.min.y + 25});
    rig.frame();
    EXPECT_EQ(rig.last.dismissed, !header);
  }
}

TEST(DialogSheetWidget, EscapeAndScrimDismissUnlessADropdownIsOpen) {
  SheetRig rig;
  rig.settle();
  rig.popup = true;
  rig.frame();
  rig.h.press_key(Key::Escape);
  rig.frame();
  // The open dropdown shields the sheet from Escape, so one key press cannot close both.
  EXPECT_FALSE(rig.last.dismissed);
  EXPECT_TRUE(rig.h.ctx().any_popup_open());
  rig.popup = false;
  // Clearing the flag only stops the rig from keeping the popup alive, so it is closed explicitly
  // before Escape is tried again.
  rig.h.ctx().close_popup();
  rig.frame();
  rig.h.press_key(Key::Escape);
  rig.frame();
  EXPECT_TRUE(rig.last.dismissed);
  rig.frame();
  rig.h.click({5, 5});
  rig.frame();
  EXPECT_TRUE(rig.last.dismissed);
  // A click on the panel itself is no scrim click and must leave the sheet open.
  rig.h.click(rig.last.rect.center());
  rig.frame();
  EXPECT_FALSE(rig.last.dismissed);
}

TEST(DialogSheetWidget, HeaderCloseButtonDismisses) {
  SheetRig rig;
  rig.sheet.header = SheetHeader{205, NoticeTone::Info, true, "Keyboard shortcuts", std::string("Every key")};
  rig.settle();
  const auto texts = mln::test::painted_texts(rig.h.last());
  // The comparison covers the whole list, so it also fixes the order, title before subtitle, and
  // shows that the close button paints no text.
  EXPECT_EQ(texts, (std::vector<std::string>{"Keyboard shortcuts", "Every key"}));
  const Rect p = rig.last.rect;
  // The 28 px button ends 16 px from the panel's right edge, in the header row.
  rig.h.click({p.max.x - 16 - 14, p.min.y + 16 + 19});
  rig.frame();
  EXPECT_TRUE(rig.last.dismissed);
}

}  // namespace
}  // namespace tessel
