/*
 * Values here are computed from a stored start time and the pass's input time, not advanced by a
 * step per frame, so the frame rate does not change a leg's speed. animate_transition chooses
 * whether to snap, keep the running leg or begin a new one, evaluates it through transition_value
 * and ease, and stores it for the next pass. cycle_phase keeps only a start time. Their memory
 * keys add different suffixes to the caller's id, so one widget can hold both.
 */
#include "kit/tessel/animation/transition.hpp"

#include <algorithm>
#include <cmath>

namespace tessel {
namespace {

// Where a leg counts as finished: 1 - 2^-25.
constexpr float settled = 1.0f - 0x1p-25f;

struct CycleStart {
  double start = 0.0;
};

}  // namespace

float ease(EaseCurve curve, float t) noexcept {
  // Infinity also becomes 0, so it gives the start of the curve, not its end.
  t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
  switch (curve) {
    case ease_linear: return t;
    case ease_out_cubic: {
      const float u = 1.0f - t;
      return 1.0f - u * u * u;
    }
    default: return (3.0f - 2.0f * t) * t * t;
  }
}

double input_time(const Context& ctx) noexcept { return ctx.input_time(); }

TransitionState transition_value(const Transition& t, double now) noexcept {
  float d = t.duration;
  // Going from 0.875 to 0 takes 0.875 of the duration. Distances above 1 count as 1, so a leg is
  // never longer than its full duration.
  if (t.scale_by_distance) d = d * std::min(std::abs(t.to - t.from), 1.0f);
  // NaN compares unequal and non-zero, so it animates rather than settles.
  if (t.to == t.from || d == 0.0f) return {false, t.to};
  float p = static_cast<float>((now - t.start) / static_cast<double>(d));
  if (std::isnan(p)) p = 0.0f;
  p = std::clamp(p, 0.0f, 1.0f);
  if (p >= settled) return {false, t.to};
  const float e = ease(t.curve, p);
  return {true, t.to * e + t.from * (1.0f - e)};
}

Animated animate_transition(EaseCurve curve, Context& ctx, Id id, bool jump, bool scale_by_distance, float duration,
                            float target) {
  if (!std::isfinite(target)) target = 0.0f;
  if (!std::isfinite(duration) || duration < 0.0f) duration = 0.0f;
  double now = ctx.input_time();
  if (!std::isfinite(now)) now = 0.0;
  const Id key = id.with("tessel-transition");
  Transition* stored = ctx.memory().get_temp_mut<Transition>(key);
  Transition kept;
  // A leg that starts after now would sit at its old value until the clock caught up, so it snaps
  // as a jump does. With from equal to target, the result is settled.
  if (duration == 0.0f || jump || (stored && stored->start > now)) {
    kept = {now, target, target, duration, curve, scale_by_distance};
  } else if (stored && stored->to == target && stored->duration == duration && stored->curve == curve &&
             stored->scale_by_distance == scale_by_distance) {
    // The same request keeps its start time; a fresh start in every pass would hold the value at
    // the beginning.
    kept = *stored;
  } else {
    const Transition base = stored ? *stored : Transition{now, target, target, duration, curve, scale_by_distance};
    // The new leg begins at the value the old one has reached, so a change of target shows no
    // break. Without a stored leg, from equals the target and nothing moves.
    const float v = transition_value(base, now).value;
    kept = {now, v, target, duration, curve, scale_by_distance};
  }
  const TransitionState s = transition_value(kept, now);
  if (stored) {
    *stored = kept;
  } else {
    ctx.memory().insert_temp(key, kept);
  }
  if (s.moving) ctx.request_repaint();
  return {s.value, s.moving};
}

float cycle_phase(Context& ctx, Id id, bool suspended, bool active, float period) {
  const Id key = id.with("tessel-cycle");
  if (!active || suspended || !std::isfinite(period) || !(period > 0.0f)) {
    // Dropping the start makes the next active call begin again at phase 0.
    ctx.memory().remove<CycleStart>(key);
    return 0.0f;
  }
  const double now = ctx.input_time();
  if (!std::isfinite(now)) return 0.0f;
  CycleStart* stored = ctx.memory().get_temp_mut<CycleStart>(key);
  double start = now;
  if (stored && !(stored->start > now)) start = stored->start;
  if (stored) {
    stored->start = start;
  } else {
    ctx.memory().insert_temp(key, CycleStart{start});
  }
  ctx.request_repaint_after(0.016);
  double r = std::fmod(now - start, static_cast<double>(period));
  if (r < 0.0) r += period;
  return static_cast<float>(r / static_cast<double>(period));
}

}  // namespace tessel
