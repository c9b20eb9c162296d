/*
 * Drives two short effects, the dialog shake and the copy feedback, from start times held in the
 * context's temporary memory. A start function stores the input time and requests a repaint. The
 * query functions, called on later passes, work out the elapsed time and request another repaint
 * while the effect runs. An expired entry stays stored and simply reads as inactive.
 */
#include <cmath>
#include <numbers>

#include "kit/tessel/dialogs/motion.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {
namespace {

// The start times are wrapped so that another double under the same id
// never reads as one of them.
struct ShakeStart {
  double t = 0.0;
};
struct CopyStart {
  double t = 0.0;
};

constexpr double shake_s = 0.32;
constexpr double copied_s = 1.8;
constexpr double flash_s = 0.46;

}  // namespace

std::optional<double> load_shake_start(Context& ctx, Id key) {
  if (auto s = ctx.memory().get_temp<ShakeStart>(key.with("dk-shake"))) return s->t;
  return std::nullopt;
}

std::optional<double> load_copy_flash_start(Context& ctx, Id id) {
  if (auto s = ctx.memory().get_temp<CopyStart>(id.with("dk-copy-t0"))) return s->t;
  return std::nullopt;
}

void store_copy_flash_start(Context& ctx, Id id, double start) {
  ctx.memory().insert_temp(id.with("dk-copy-t0"), CopyStart{start});
}

void start_dialog_shake(Context& ctx, Id key) {
  const double now = ctx.input_time();
  ctx.memory().insert_temp(key.with("dk-shake"), ShakeStart{std::isfinite(now) ? now : 0.0});
  ctx.request_repaint();
}

float dialog_shake_offset(Context& ctx, Id key) {
  if (context_theme(ctx).reduced_motion) return 0.0f;
  const auto start = load_shake_start(ctx, key);
  if (!start) return 0.0f;
  const double now = ctx.input_time();
  const double e = std::isfinite(now) && std::isfinite(*start) ? now - *start : 0.0;
  const float t = static_cast<float>(std::max(e, 0.0));
  if (t >= shake_s) return 0.0f;
  ctx.request_repaint();
  // A decaying sine at 4.5 swings per second. At the 0.32 s cut-off the envelope is down to 7.5 *
  // exp(-2.72), about 0.49, and the offset itself to about 0.18, so stopping there shows no
  // visible jump.
  return 7.5f * std::exp(-8.5f * t) * std::sin(2.0f * std::numbers::pi_v<float> * 4.5f * t);
}

void start_copy_feedback(Context& ctx, Id id) {
  const double now = ctx.input_time();
  store_copy_flash_start(ctx, id, std::isfinite(now) ? now : 0.0);
  ctx.request_repaint();
}

bool copy_feedback_active(Context& ctx, Id id) {
  const auto start = load_copy_flash_start(ctx, id);
  if (!start) return false;
  const double e = ctx.input_time() - *start;
  // The negated range also rejects a NaN elapsed time, since both comparisons are then false.
  if (!(e >= 0.0 && e < copied_s)) return false;  // also a start in the future
  ctx.request_repaint();
  return true;
}

std::optional<float> copy_flash(Context& ctx, Id id) {
  // Reduced motion drops the flash here, while copy_feedback_active has no such test and still
  // reports the copy.
  if (context_theme(ctx).reduced_motion) return std::nullopt;
  const auto start = load_copy_flash_start(ctx, id);
  if (!start) return std::nullopt;
  const double e = ctx.input_time() - *start;
  if (!(e >= 0.0 && e < flash_s)) return std::nullopt;
  ctx.request_repaint();
  return static_cast<float>(e / flash_s);
}

}  // namespace tessel
