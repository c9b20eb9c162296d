/*
 * These tests run single harness passes at chosen input times and compare the eased values, moving
 * flags and phases that come back. Transition and cycle state stays in the harness's memory
 * between passes, so each of those tests makes its own harness and the order of its steps is part
 * of the case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/tessel/animation/transition.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace tessel {
namespace {

TEST(Ease, Curves) {
  struct Row {
    EaseCurve curve;
    float t;
    float expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN and values below 0 count as 0, and 2.0 is clamped to 1. Curve 7 has no case of its own and
  // falls to smoothstep: (3 - 0.5) * 0.25 * 0.25 = 0.15625.
  const Row rows[] = {
      {ease_linear, -0.5f, 0.0f}, {ease_linear, nan, 0.0f},        {ease_linear, 0.3f, 0.3f},
      {ease_out_cubic, 0.5f, 0.875f}, {ease_smoothstep, 0.25f, 0.15625f}, {7, 0.25f, 0.15625f},
      {ease_out_cubic, 2.0f, 1.0f},
  };
  for (const Row& r : rows) EXPECT_FLOAT_EQ(ease(r.curve, r.t), r.expected) << int(r.curve) << " " << r.t;
}

// Runs one pass at `time` and returns the transition's answer.
Animated step(Harness& h, double time, float target, bool jump = false, bool* repaint = nullptr) {
  Animated a;
  h.set_time(time);
  auto out = h.run([&](Context& ctx) {
    a = animate_transition(ease_out_cubic, ctx, Id::from_text("w"), jump, true, 0.16f, target);
  });
  if (repaint) *repaint = out.repaint_now;
  return a;
}

TEST(Transition, FirstCallStartsAtTheTarget) {
  Harness h;
  const Animated a = step(h, 1.0, 1.0f);
  EXPECT_EQ(a.value, 1.0f);
  EXPECT_FALSE(a.moving);
}

TEST(Transition, AReversalStartsAShorterLegFromWhereTheValueIs) {
  Harness h;
  step(h, 1.0, 0.0f);
  step(h, 1.0, 1.0f);  // the leg starts now
  const Animated mid = step(h, 1.08, 1.0f);
  // Half of the 0.16 s leg has passed, so ease-out gives 1 - 0.5^3 = 0.875.
  EXPECT_NEAR(mid.value, 0.875f, 1e-5f);
  EXPECT_TRUE(mid.moving);
  step(h, 1.08, 0.0f);  // back from 0.875: 0.16 * 0.875 = 0.14 s
  EXPECT_TRUE(step(h, 1.08 + 0.139, 0.0f).moving);
  const Animated done = step(h, 1.08 + 0.1401, 0.0f);
  EXPECT_FALSE(done.moving);
  EXPECT_EQ(done.value, 0.0f);
}

TEST(Transition, AJumpAsksForNoRepaintAndTimeGoingBackJumps) {
  Harness h;
  step(h, 1.0, 0.0f);
  bool repaint = true;
  const Animated j = step(h, 1.05, 1.0f, true, &repaint);
  EXPECT_EQ(j.value, 1.0f);
  EXPECT_FALSE(j.moving);
  EXPECT_FALSE(repaint);
  step(h, 2.0, 0.0f);  // a leg starting at 2.0
  // The stored start, 2.0, now lies in the future, so the target is taken at once.
  const Animated back = step(h, 1.5, 0.0f);
  EXPECT_EQ(back.value, 0.0f);
  EXPECT_FALSE(back.moving);
}

TEST(Cycle, PhaseAndDegeneratePeriods) {
  Harness h;
  const Id id = Id::from_text("spinner");
  float phase = -1.0f;
  auto at = [&](double t, float period) {
    h.set_time(t);
    h.run([&](Context& ctx) { phase = cycle_phase(ctx, id, false, true, period); });
    return phase;
  };
  EXPECT_EQ(at(10.0, 2.0f), 0.0f);
  // 5 s into a 2 s period leaves 1 s, half a turn.
  EXPECT_FLOAT_EQ(at(15.0, 2.0f), 0.5f);
  for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(at(16.0, bad), 0.0f) << bad;
  }
  // Had the start at 10.0 been kept, 7 s would leave 1 s and give 0.5.
  EXPECT_EQ(at(17.0, 2.0f), 0.0f);  // the start was forgotten: phase 0 again
}

}  // namespace
}  // namespace tessel
