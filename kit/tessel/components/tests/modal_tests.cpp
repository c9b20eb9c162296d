#include <gtest/gtest.h>

#include <cmath>

#include "kit/tessel/components/modal.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace tessel {
namespace {

TEST(ModalBounds, InsetsAndTheFloor) {
  const Rect big = modal_bounds_of(Rect{{0, 0}, {800, 600}});
  EXPECT_EQ(big.min.x, 12.0f);
  EXPECT_EQ(big.min.y, 8.0f);
  EXPECT_EQ(big.max.x, 788.0f);
  EXPECT_EQ(big.max.y, 592.0f);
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
  auto show = [&](double t) {
    h.set_time(t);
    return h.run([&](Context& ctx) { m = modal_enter_motion(ctx, id, false); }).repaint_now;
  };
  EXPECT_TRUE(show(3.0));
  EXPECT_TRUE(show(3.2));
  EXPECT_FALSE(show(3.23));
  EXPECT_EQ(m.offset, 0.0f);
  h.run([](Context&) {});
  show(4.0);
  EXPECT_EQ(m.panel_fade, 0.0f);
}

TEST(ModalEnter, NoMotionUnderReducedMotionOrPresentAtOnce) {
  for (bool reduced : {false, true}) {
    Harness h;
    ModalEnterMotion m{0, 0, 0, 12};
    const bool repaint = h.run([&](Context& ctx) {
                            Theme t = light_theme();
                            t.reduced_motion = reduced;
                            install_theme(t, ctx);
                            m = modal_enter_motion(ctx, Id::from_text("m"), !reduced);
                          }).repaint_now;
    EXPECT_FALSE(repaint);
    EXPECT_EQ(m.panel_fade, 1.0f);
    EXPECT_EQ(m.offset, 0.0f);
  }
}

}  // namespace
}  // namespace tessel
