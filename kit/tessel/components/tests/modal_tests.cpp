/*
 * Checks a modal from its parts upward: the bounds inside the window, the entrance curve, the
 * layout sums, and then the whole widget with footer, popup, Escape and scrim. The pure functions
 * are called with plain numbers. The widget tests use a harness that allows two passes per frame,
 * so a size measured in the first can be used in the second. A modal only reports that it was
 * closed; the tests keep showing it and read the report of the latest frame.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/tessel/components/modal.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "kit/tessel/ui/memory_values.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

TEST(ModalBounds, InsetsAndTheFloor) {
  const Rect big = modal_bounds_of(Rect{{0, 0}, {800, 600}});
  EXPECT_EQ(big.min.x, 12.0f);
  EXPECT_EQ(big.min.y, 8.0f);
  EXPECT_EQ(big.max.x, 788.0f);
  EXPECT_EQ(big.max.y, 592.0f);
  // Taking the insets from a tiny or empty window would leave a negative size; the bounds are held
  // at 32 px each way, with a small tolerance for rounding.
  for (const Rect w : {Rect{{0, 0}, {10, 6}}, Rect{{5, 5}, {5, 5}}}) {
    const Rect b = modal_bounds_of(w);
    EXPECT_GE(b.width(), 32.0f - 1e-4f);
    EXPECT_GE(b.height(), 32.0f - 1e-4f);
  }
}

TEST(ModalEnter, CurveAtItsLandmarks) {
  const ModalEnterMotion at0 = modal_enter_at(0.0f);
  EXPECT_EQ(at0.scrim_fade, 0.0f);
  EXPECT_EQ(at0.panel_fade, 0.0f);
  EXPECT_EQ(at0.offset, 12.0f);
  // The parts finish at different times: the panel's fade at 0.13 s, the scrim's at 0.17 and the
  // movement at 0.22, when the offset has gone from 12 to 0.
  EXPECT_FLOAT_EQ(modal_enter_at(0.13f).panel_fade, 1.0f);
  EXPECT_FLOAT_EQ(modal_enter_at(0.17f).scrim_fade, 1.0f);
  const ModalEnterMotion end = modal_enter_at(0.22f);
  EXPECT_NEAR(end.lift, 1.0f, 1e-6);
  EXPECT_NEAR(end.offset, 0.0f, 1e-5);
  EXPECT_LT(modal_enter_at(0.1f).lift, 1.0f);
}

TEST(ModalEnter, RepaintsWhileMovingAndRestartsAfterAHiddenPass) {
  const Id id = Id::from_text("mr-export-modal");
  Harness h;
  ModalEnterMotion m;
  // Shows the entrance at a given time and returns whether it asked for another frame. The first
  // call starts the clock: 3.2 is 0.2 s in and still moving, 3.23 is past the 0.22 s end.
  auto show = [&](double t) {
    h.set_time(t);
    return h.run([&](Context& ctx) { m = modal_enter_motion(ctx, id, false); }).repaint_now;
  };
  EXPECT_TRUE(show(3.0));
  EXPECT_TRUE(show(3.2));
  EXPECT_FALSE(show(3.23));
  EXPECT_EQ(m.offset, 0.0f);
  // One frame in which the modal is not shown; the next showing at 4.0 therefore starts again from
  // a panel fade of 0.
  h.run([](Context&) {});
  show(4.0);
  EXPECT_EQ(m.panel_fade, 0.0f);
}

TEST(ModalEnter, NoMotionUnderReducedMotionOrPresentAtOnce) {
  for (bool reduced : {false, true}) {
    Harness h;
    // Starts out as the first moment of the entrance, so the checks below fail if the call leaves
    // it as it was.
    ModalEnterMotion m{0, 0, 0, 12};
    const bool repaint = h.run([&](Context& ctx) {
                            Theme t = light_theme();
                            t.reduced_motion = reduced;
                            install_theme(t, ctx);
                            // Each round has just one reason to skip the motion: reduced motion in
                            // the theme, or being presented at once.
                            m = modal_enter_motion(ctx, Id::from_text("m"), !reduced);
                          }).repaint_now;
    EXPECT_FALSE(repaint);
    EXPECT_EQ(m.panel_fade, 1.0f);
    EXPECT_EQ(m.offset, 0.0f);
  }
}

// --- the modal widget -------------------------------------------------------------

TEST(ModalLayout, PanelSizeFloorsAndBodyHeight) {
  const Rect room{{0, 0}, {150, 100}};
  EXPECT_EQ(modal_panel_size(room, 480, std::nullopt), (Vec2{150, 100}));  // narrower than the floors
  const Rect big{{0, 0}, {800, 600}};
  // The floors are 180 by 120 and lift a request of 100 by 50. The room wins over them, which is
  // why the 150 by 100 case above stays that small.
  EXPECT_EQ(modal_panel_size(big, 100, 50.0f), (Vec2{180, 120}));
  // NaN in either direction falls back to the full room.
  EXPECT_EQ(modal_panel_size(big, std::nanf(""), std::nanf("")), (Vec2{800, 600}));
  // Without a footer 36 px are taken off besides the 60, leaving 304; with one it is 30 plus the
  // footer's 54, leaving 256.
  EXPECT_EQ(modal_body_height(400, 60, false, 54), 400 - 60 - 36);
  EXPECT_EQ(modal_body_height(400, 60, true, 54), 400 - 60 - 30 - 54);
  // Without a badge the title block gains twice the spacing and 44 px.
  EXPECT_EQ(modal_title_width(480, true, false, 8) - modal_title_width(480, true, true, 8), 60.0f);
  EXPECT_EQ(modal_title_width(60, true, true, 8), 32.0f);
}

// A modal with its inputs as members: change them between frames, call frame(), then read last. It
// is presented at once by default, so the entrance motion does not disturb positions or repaint
// checks.
struct ModalRig {
  Harness h{HarnessSpec{.max_passes = 2}};
  ModalSpec spec;
  float footer_height = 40.0f;
  bool with_footer = false;
  bool popup = false;
  ModalResponse last;

  ModalRig() {
    spec.id = Id::from_text("mr-export-modal");
    spec.title = "Export";
    spec.badge_tone = NoticeTone::Info;
    spec.icon = 64;
    spec.present_at_once = true;
  }
  FrameOutput frame() {
    return h.run([&](Context& ctx) {
      // Opened in the first frame that finds no popup open, then kept open in each pass while the
      // flag is set.
      if (popup && !ctx.any_popup_open()) ctx.open_popup_at(Id::from_text("dropdown"), {0, 0});
      if (popup) {
        ctx.keep_popup_open(Id::from_text("dropdown"));
      }
      RegionFill footer;
      // Left empty, the footer argument means a modal without a footer.
      if (with_footer) footer = [&](Region& r) { r.allocate_exact_size({80, footer_height}, Sense::hover()); };
      last = show_modal(ctx, spec, [](Region& r) { r.allocate_exact_size({200, 60}, Sense::hover()); }, footer);
    });
  }
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }
};

TEST(ModalWidget, PresentAtOnceShowsTheFirstFrameMeasuredAndSettles) {
  ModalRig rig;
  const FrameOutput first = rig.frame();
  // The first pass measures and is discarded, and the second is laid out with the measured sizes,
  // so the user never sees a wrongly sized first frame.
  EXPECT_EQ(first.passes, 2);
  EXPECT_EQ(first.discard_reasons.size(), 0u);  // the kept pass asks for nothing more
  EXPECT_EQ(mln::test::painted_texts(first), std::vector<std::string>{"Export"});
  rig.settle();
  EXPECT_FALSE(rig.frame().repaint_now);
  const Rect r = rig.last.rect;
  EXPECT_NEAR(r.center().x, 400.0f, 0.01f);
  EXPECT_NEAR(r.center().y, 300.0f, 0.01f);
  EXPECT_EQ(r.width(), 480.0f);
}

TEST(ModalWidget, FooterHeightIsRewrittenOnlyPastHalfAPixel) {
  ModalRig rig;
  rig.with_footer = true;
  rig.settle();
  const Id key = modal_footer_key(rig.spec.id);
  EXPECT_FLOAT_EQ(*modal_f32_get(rig.h.ctx(), key), 12 + 40 + 12 + 1);
  EXPECT_FALSE(rig.frame().repaint_now);
  // The footer now measures 65.4, which is 0.4 from the stored 65, so neither a write nor a
  // repaint follows. At 41 it measures 66, a full pixel away, and both happen.
  rig.footer_height = 40.4f;
  EXPECT_FALSE(rig.frame().repaint_now);
  EXPECT_FLOAT_EQ(*modal_f32_get(rig.h.ctx(), key), 65.0f);
  rig.footer_height = 41.0f;  // 0.6 px over the stored height
  EXPECT_TRUE(rig.frame().repaint_now);
  EXPECT_FLOAT_EQ(*modal_f32_get(rig.h.ctx(), key), 66.0f);
  // This frame takes up the new height; the one after it must be quiet again, or the modal would
  // repaint without end.
  rig.frame();
  EXPECT_FALSE(rig.frame().repaint_now);
}

TEST(ModalWidget, EscapeClosesUnlessAPopupIsOpen) {
  ModalRig rig;
  rig.settle();
  rig.popup = true;
  rig.frame();
  rig.h.press_key(Key::Escape);
  rig.frame();
  EXPECT_FALSE(rig.last.closed);
  rig.popup = false;
  // Clearing the flag stops the rig from reopening the popup, and this call closes the one still
  // open; both are needed before Escape can reach the modal.
  rig.h.ctx().close_popup();
  rig.frame();
  rig.h.press_key(Key::Escape);
  rig.frame();
  EXPECT_TRUE(rig.last.closed);
}

TEST(ModalWidget, OnlyTheTopModalReacts) {
  Harness h(HarnessSpec{.max_passes = 2});
  ModalSpec a, b;
  a.id = Id::from_text("below");
  b.id = Id::from_text("above");
  a.present_at_once = b.present_at_once = true;
  ModalResponse ra, rb;
  auto ui = [&](Context& ctx) {
    ra = show_modal(ctx, a, [](Region&) {});
    // Shown second and therefore on top; it alone may answer Escape and clicks on the scrim.
    rb = show_modal(ctx, b, [](Region&) {});
  };
  for (int i = 0; i < 3; ++i) h.run(ui);
  h.press_key(Key::Escape);
  h.run(ui);
  EXPECT_FALSE(ra.closed);
  EXPECT_TRUE(rb.closed);
  // A point near the window's corner, outside both panels. Both modals are still shown after the
  // Escape, so the same pair is tested again.
  h.click({4, 4});
  h.run(ui);
  EXPECT_FALSE(ra.closed);
  EXPECT_TRUE(rb.closed);
}

TEST(ModalWidget, ScrimClosesOnlyOnAPressAndReleaseOnIt) {
  ModalRig rig;
  rig.settle();
  const Vec2 scrim{10, 10};
  const Vec2 inside = rig.last.rect.center();
  auto gesture = [&](Vec2 from, Vec2 to) {
    rig.h.move_pointer(from);
    rig.h.press_pointer(from);
    rig.frame();
    // Kept aside because the following frames overwrite the response; a modal that closed on the
    // press alone would otherwise go unnoticed.
    const bool pressed_closed = rig.last.closed;
    rig.h.move_pointer(to);
    rig.frame();
    rig.h.release_pointer(to);
    rig.frame();
    return pressed_closed || rig.last.closed;
  };
  // Dragging off the scrim or onto it must not close the modal, so selecting text and letting go
  // outside the panel is harmless; the last gesture shows that a full click does close it.
  EXPECT_FALSE(gesture(scrim, inside));
  EXPECT_FALSE(gesture(inside, scrim));
  EXPECT_TRUE(gesture(scrim, scrim));
}

}  // namespace
}  // namespace tessel
