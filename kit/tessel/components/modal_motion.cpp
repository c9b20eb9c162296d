/*
 * Computes how far a modal's entrance has come and the rectangle it may occupy. A start time kept
 * in the window's memory turns the input time into an elapsed time, which fixed curves turn into
 * fades and an offset. Repaints are requested only until the longest curve ends at 0.22 s.
 */
#include <algorithm>
#include <cmath>

#include "kit/tessel/components/modal.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {

std::uint64_t modal_pass_number(const Context& ctx) { return ctx.frame_nr(); }

// With a stored pass of 7, passes 7 and 8 keep the start, while pass 9 begins again at `now`. The
// entry is rewritten on each call, so it has to be called in every pass of the entrance.
double modal_enter_clock(Context& ctx, Id key, std::uint64_t pass, double now) {
  const auto stored = ctx.memory().get_temp<EnterClock>(key);
  double start = now;
  if (stored && pass <= stored->pass + 1) start = stored->start;
  ctx.memory().insert_temp(key, EnterClock{start, pass});
  return start;
}

ModalEnterMotion modal_enter_at(float t) {
  t = std::max(t, 0.0f);
  auto out_cubic = [](float x) {
    const float u = 1.0f - std::clamp(x, 0.0f, 1.0f);
    return 1.0f - u * u * u;
  };
  ModalEnterMotion m;
  m.scrim_fade = out_cubic(t / 0.17f);
  m.panel_fade = out_cubic(t / 0.13f);
  // Halfway, at 0.11 s, k is 4, the lift is about 0.91 and the panel sits about 1.1 px low.
  const float k = 8.0f * std::clamp(t / 0.22f, 0.0f, 1.0f);
  // Divided by the value at k = 8 so that the lift lands on 1 at 0.22 s.
  m.lift = std::clamp((1.0f - std::exp(-k) * (1.0f + k)) / 0.99698085f, 0.0f, 1.0f);
  m.offset = (1.0f - m.lift) * 12.0f;
  return m;
}

ModalEnterMotion modal_enter_motion(Context& ctx, Id id, bool skip) {
  // The default motion is the finished state, and returning here leaves the clock untouched.
  if (skip || context_theme(ctx).reduced_motion) return {};
  double now = ctx.input_time();
  if (!std::isfinite(now) || now < 0.0) now = 0.0;
  const double start = modal_enter_clock(ctx, id.with("tessel-modal-enter"), modal_pass_number(ctx), now);
  const float t = static_cast<float>(std::max(now - start, 0.0));
  if (t < 0.22f) ctx.request_repaint();
  return modal_enter_at(t);
}

Rect modal_bounds_of(Rect w) {
  const float ix = std::clamp(0.1f * w.width(), 0.0f, 12.0f);
  const float iy = std::clamp(0.1f * w.height(), 0.0f, 8.0f);
  const float x0 = w.min.x + ix;
  const float y0 = w.min.y + iy;
  // A 100 x 60 window gives x 10 to 90 and y 6 to 54. One 20 px wide gives x 2 to 34, past its own
  // edge, to keep the 32 px minimum.
  return Rect{{x0, y0}, {std::max(w.max.x - ix, x0 + 32.0f), std::max(w.max.y - iy, y0 + 32.0f)}};
}

Rect modal_bounds(const Context& ctx) { return modal_bounds_of(ctx.screen_rect()); }

}  // namespace tessel
