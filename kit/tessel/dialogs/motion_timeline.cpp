/*
 * Turns clock readings into dialog motion: an entrance that fades in scrim and panel while the
 * panel rises 12 units, and a hover value that eases between 0 and 1. Both go through safe_now and
 * request repaints while they move. Reduced motion skips the clocks and gives the end state at
 * once.
 */
#include <algorithm>
#include <cmath>

#include "kit/tessel/components/modal.hpp"
#include "kit/tessel/dialogs/motion.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {
namespace {

constexpr double entrance_repaint_s = 0.348;  // outlasts the 0.23 s spring a little

double safe_now(const Context& ctx) {
  const double t = ctx.input_time();
  return std::isfinite(t) && t >= 0.0 ? t : 0.0;
}

float ease_out_cubic(float x) {
  const float u = 1.0f - std::clamp(x, 0.0f, 1.0f);
  return 1.0f - u * u * u;
}

}  // namespace

// Same rule as the modal's clock; the keys keep the two apart.
double dialog_entrance_clock(Context& ctx, Id key, std::uint64_t pass, double now) {
  return modal_enter_clock(ctx, key, pass, now);
}

DialogMotion dialog_entrance_at(double elapsed) {
  const float t = static_cast<float>(std::max(elapsed, 0.0));
  DialogMotion m;
  m.scrim_fade = ease_out_cubic(t / 0.17f);
  m.panel_fade = ease_out_cubic(t / 0.13f);
  const float x = std::clamp(t / 0.23f, 0.0f, 1.0f);
  if (x <= 0.0f) {
    m.lift = 0.0f;
  } else if (x >= 1.0f) {
    m.lift = 1.0f;
  } else {
    // Halfway, at x = 0.5, k is 3.75 and lift is already about 0.89, which leaves an offset of
    // about 1.3 of the 12 units.
    const float k = 7.5f * x;
    // Divided by the numerator's value at x = 1, so the spring lands exactly.
    m.lift = std::clamp((1.0f - std::exp(-k) * (1.0f + k)) / 0.9952988f, 0.0f, 1.0f);
  }
  m.offset = (1.0f - m.lift) * 12.0f;
  return m;
}

DialogMotion dialog_entrance_motion(Context& ctx, Id id, bool skip) {
  if (skip || context_theme(ctx).reduced_motion) return {};
  const double now = safe_now(ctx);
  const double start = dialog_entrance_clock(ctx, id.with("dk-entrance"), modal_pass_number(ctx), now);
  const double e = std::max(now - start, 0.0);
  if (e < entrance_repaint_s) ctx.request_repaint();
  return dialog_entrance_at(e);
}

float step_hover_timeline(Context& ctx, Id key, float target, double now, bool rising) {
  const auto stored = ctx.memory().get_temp<HoverTimeline>(key);
  // A key with no stored state starts on its target, so a widget first seen under the pointer does
  // not animate.
  const float p = stored ? stored->value : target;
  const double q = stored ? stored->time : now;
  // The step is capped at 0.08 s. After an idle gap a rising value therefore covers at most about
  // 76% of the way in one pass instead of jumping to the end.
  const float dt = static_cast<float>(std::clamp(now - q, 0.0, 0.08));
  const float k = rising ? 18.0f : 13.0f;
  float v = p + (target - p) * (1.0f - std::exp(-k * dt));
  // The exponential step only approaches the target, so it is snapped when close. dialog_hover
  // stops its repaints at the same 0.004; keep the two equal.
  if (std::fabs(target - v) < 0.004f) v = target;
  ctx.memory().insert_temp(key, HoverTimeline{now, v});
  return v;
}

float dialog_hover(Context& ctx, Id id, bool hovered) {
  const float target = hovered ? 1.0f : 0.0f;
  if (context_theme(ctx).reduced_motion) return target;
  const float v = step_hover_timeline(ctx, id.with("dk-hover"), target, safe_now(ctx), hovered);
  if (std::fabs(target - v) >= 0.004f) ctx.request_repaint();
  return v;
}

}  // namespace tessel
