/*
 * Checks the dialogs' time-driven effects against a clock set by hand: the entrance, the hover
 * fade, the shake and the copied feedback. Each case sets the time, runs a pass and compares the
 * value with the curve worked out for the elapsed time. Progress is remembered per id in the
 * harness's context, so runs on one harness build on each other. The repaint request matters as
 * much as the value: it must stay on while something moves and stop afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/tessel/dialogs/motion.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace tessel {
namespace {

// One id serves every case, since each creates its own harness and so starts without remembered
// state.
const Id dlg = Id::from_text("dlg");

// Has to be called inside a pass and ahead of the motion functions, which then find the changed
// theme in the context.
void use_reduced_motion(Context& ctx) {
  Theme t = dark_theme();
  t.reduced_motion = true;
  install_theme(t, ctx);
}

TEST(DialogEntrance, CurveAtItsLandmarks) {
  struct Row {
    double t;
    float scrim, panel, lift, offset;
  };
  // A lift or offset of -1 means the value is not checked at that time. At 0.13 s the scrim is 1 -
  // (1 - 0.765)³, about 0.987, while the panel has already faded in fully.
  const Row rows[] = {
      {0.0, 0.0f, 0.0f, 0.0f, 12.0f},
      {0.13, 1.0f - std::pow(1.0f - 0.13f / 0.17f, 3.0f), 1.0f, -1.0f, -1.0f},
      {0.17, 1.0f, 1.0f, -1.0f, -1.0f},
      {0.23, 1.0f, 1.0f, 1.0f, 0.0f},
  };
  for (const Row& r : rows) {
    const DialogMotion m = dialog_entrance_at(r.t);
    EXPECT_NEAR(m.scrim_fade, r.scrim, 1e-5) << r.t;
    EXPECT_NEAR(m.panel_fade, r.panel, 1e-5) << r.t;
    if (r.lift >= 0) {
      EXPECT_NEAR(m.lift, r.lift, 1e-5) << r.t;
    }
    if (r.offset >= 0) {
      EXPECT_NEAR(m.offset, r.offset, 1e-4) << r.t;
    }
  }
  const DialogMotion mid = dialog_entrance_at(0.1);
  EXPECT_GT(mid.lift, 0.0f);
  EXPECT_LT(mid.lift, 1.0f);
  // Offset and lift are tied together: the panel starts 12 px away and the remaining distance is
  // the part of the lift still missing.
  EXPECT_NEAR(mid.offset, (1.0f - mid.lift) * 12.0f, 1e-5);
}

TEST(DialogEntrance, RepaintsUntilItSettlesAndRestartsAfterAMissedPass) {
  Harness h;
  auto show = [&](double t, DialogMotion* m = nullptr) {
    h.set_time(t);
    auto out = h.run([&](Context& ctx) {
      const DialogMotion v = dialog_entrance_motion(ctx, dlg, false);
      if (m) *m = v;
    });
    return out.repaint_now;
  };
  EXPECT_TRUE(show(1.0));
  EXPECT_TRUE(show(1.2));
  // The entrance began at 1.0, so repaints are still requested after 0.347 s and have stopped
  // after 0.349 s.
  EXPECT_TRUE(show(1.347));
  DialogMotion m;
  EXPECT_FALSE(show(1.349, &m));
  EXPECT_FLOAT_EQ(m.lift, 1.0f);

  h.set_time(2.0);
  // A pass that does not ask for the motion counts as the dialog having gone, so the call at 2.1
  // starts from zero.
  h.run([](Context&) {});  // one pass without the dialog
  show(2.1, &m);
  EXPECT_FLOAT_EQ(m.panel_fade, 0.0f) << "the entrance starts again";
}

TEST(DialogEntrance, SkippedUnderReducedMotionOrPresentAtOnce) {
  for (bool reduced : {false, true}) {
    Harness h;
    // Filled with the start of the entrance, so the checks below fail if the call does not write
    // finished values.
    DialogMotion m{0, 0, 0, 12};
    auto out = h.run([&](Context& ctx) {
      if (reduced) use_reduced_motion(ctx);
      // Each round tests one reason alone: either the theme reduces motion or the last argument
      // asks for the dialog at once.
      m = dialog_entrance_motion(ctx, dlg, !reduced);
    });
    EXPECT_FALSE(out.repaint_now);
    EXPECT_EQ(m.panel_fade, 1.0f);
    EXPECT_EQ(m.offset, 0.0f);
  }
}

TEST(DialogEntrance, ClockGoingBackCountsAsNoTimeElapsed) {
  Harness h;
  DialogMotion m;
  h.set_time(5.0);
  h.run([&](Context& ctx) { dialog_entrance_motion(ctx, dlg, false); });
  // The elapsed time would be -1 s. It is treated as zero, which leaves the panel transparent and
  // 12 px away.
  h.set_time(4.0);
  h.run([&](Context& ctx) { m = dialog_entrance_motion(ctx, dlg, false); });
  EXPECT_EQ(m.panel_fade, 0.0f);
  EXPECT_EQ(m.offset, 12.0f);
}

TEST(DialogHover, StepIsCappedAndStartsAtTheTarget) {
  Harness h;
  float v = -1;
  auto pass = [&](double t, bool hovered) {
    h.set_time(t);
    return h.run([&](Context& ctx) { v = dialog_hover(ctx, dlg, hovered); }).repaint_now;
  };
  EXPECT_FALSE(pass(0.0, false));
  EXPECT_EQ(v, 0.0f) << "no fade-in on first display";
  // A long pause is taken as 0.08 s.
  pass(10.0, true);
  // Fading in uses a rate of 18, so a capped step covers 1 - e^-1.44, about 0.763 of the way,
  // although 10 s have passed.
  EXPECT_NEAR(v, 1.0f - std::exp(-18.0f * 0.08f), 1e-5);
  EXPECT_LE(v, 0.763f + 1e-3);
  // Flipping every pass moves at most that fraction of the way.
  float prev = v;
  pass(20.0, false);
  // Fading out is slower, at a rate of 13: a capped step removes about 0.647 of the value, taking
  // 0.763 down to roughly 0.27.
  EXPECT_NEAR(prev - v, prev * (1.0f - std::exp(-13.0f * 0.08f)), 1e-5);
  prev = v;
  pass(30.0, true);
  EXPECT_LE(v - prev, (1.0f - prev) * 0.7631f);
  // Settles and stops asking for frames.
  for (int i = 0; i < 40; ++i) pass(30.0 + 0.05 * i, true);
  // An exponential approach never arrives by itself, so reaching exactly 1 shows that the value
  // snaps to its target, which lets the repaints end.
  EXPECT_EQ(v, 1.0f);
  EXPECT_FALSE(pass(33.0, true));
}

TEST(DialogShake, NoStartNoOffsetAndItDecays) {
  Harness h;
  float x = 1;
  auto out = h.run([&](Context& ctx) { x = dialog_shake_offset(ctx, dlg); });
  EXPECT_EQ(x, 0.0f);
  EXPECT_FALSE(out.repaint_now);

  h.set_time(1.0);
  h.run([&](Context& ctx) { start_dialog_shake(ctx, dlg); });
  h.set_time(1.05);
  out = h.run([&](Context& ctx) { x = dialog_shake_offset(ctx, dlg); });
  EXPECT_TRUE(out.repaint_now);
  // A decaying sine: 0.05 s after the start the 7.5 px swing has shrunk to about 4.9 px, and the
  // sine of 0.988 leaves an offset near 4.84 px.
  EXPECT_NEAR(x, 7.5f * std::exp(-8.5f * 0.05f) * std::sin(2.0f * 3.14159265f * 4.5f * 0.05f), 1e-3);
  // After 0.33 s the offset must be exactly zero, not just small, and no more frames may be
  // requested.
  h.set_time(1.33);
  out = h.run([&](Context& ctx) { x = dialog_shake_offset(ctx, dlg); });
  EXPECT_EQ(x, 0.0f);
  EXPECT_FALSE(out.repaint_now);
}

TEST(CopyFeedback, CopiedPeriodFlashAndClockGoingBack) {
  for (bool reduced : {false, true}) {
    Harness h;
    bool active = false;
    std::optional<float> flash;
    auto at = [&](double t) {
      h.set_time(t);
      h.run([&](Context& ctx) {
        if (reduced) use_reduced_motion(ctx);
        active = copy_feedback_active(ctx, dlg);
        flash = copy_flash(ctx, dlg);
      });
    };
    h.set_time(2.0);
    h.run([&](Context& ctx) { start_copy_feedback(ctx, dlg); });
    // The feedback started at 2.0, so this is 0.23 s in, where the flash has reached half its
    // strength. It must be gone at 0.5 s, long before the copied state ends.
    at(2.23);
    EXPECT_TRUE(active);
    if (reduced) {
      EXPECT_FALSE(flash) << "no flash under reduced motion";
    } else {
      ASSERT_TRUE(flash);
      EXPECT_NEAR(*flash, 0.5f, 1e-4);
    }
    at(2.5);
    EXPECT_TRUE(active);
    EXPECT_FALSE(flash);
    at(3.79);
    EXPECT_TRUE(active) << "the copied state lasts 1.8 s either way";
    at(3.81);
    EXPECT_FALSE(active);
    at(1.0);  // before the start
    EXPECT_FALSE(active);
    EXPECT_FALSE(flash);
  }
}

}  // namespace
}  // namespace tessel
