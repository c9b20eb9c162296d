/*
 * Draws a progress bar with an optional line above it holding a label on the left and a detail or
 * percentage on the right. A known fraction glides to its new value, with a moving sheen on the
 * way; a busy bar shows a sliding segment instead. Layout and the accessibility record come first,
 * so a clipped bar still takes its room and is still reported, and painting is skipped when out of
 * view. Animation state hangs on ids derived from the region and the config's id, so two bars in
 * one region need different ids.
 */
#include "kit/tessel/components/progress_bar.hpp"

#include <algorithm>
#include <cmath>

#include "kit/tessel/animation/transition.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"

namespace tessel {
namespace {

Color32 fill_colour(const Theme& t, NoticeTone tone) {
  switch (tone) {
    case NoticeTone::Neutral: return t.text_muted;
    case NoticeTone::Success: return t.success;
    case NoticeTone::Warning: return t.warning;
    case NoticeTone::Error: return t.danger;
    default: return t.accent;  // info, and anything out of range
  }
}

// Clamped before the cast because converting a float outside the byte's range is undefined.
std::uint8_t radius_byte(float r) { return static_cast<std::uint8_t>(std::clamp(std::round(r), 0.0f, 255.0f)); }

}  // namespace

// A NaN or infinite fraction becomes 0 and the rest is held to 0 to 1, so 1.7 is stored as 1.
ProgressConfig::ProgressConfig(std::string_view id_text, float f)
    : id(Id::from_text(id_text).value()), fraction(std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f) {}

void paint_sheen_rect(const Painter& painter, Rect rect, std::uint8_t radius, Color32 colour) {
  painter.rect_filled(rect, CornerRadius::same(radius), colour);
}

Response progress_bar(const ProgressConfig& config, Region& region) {
  const Theme theme = current_theme(region);
  const Id bar_id = region.id().with(config.id);
  Context& ctx = region.ctx();
  const bool busy = config.busy != 0;
  const float x = busy ? 0.0f
                       : animate_transition(ease_linear, ctx, bar_id.with("fill"), theme.reduced_motion, false, 0.14f,
                                            config.fraction)
                             .value;
  const Color32 colour = fill_colour(theme, config.tone);

  ChildSpec scope;
  scope.layout = Layout::top_down();
  return region.child(scope, [&](Region& r) {
    std::optional<std::string> right = config.detail;
    // The caller's detail text wins over the percentage. The figure comes from the target
    // fraction, not the animated one, so 0.426 reads 43 at once while the fill is still moving.
    if (!right && config.show_percent == 1 && !busy) {
      const float pct = std::max(std::round(config.fraction * 100.0f), 0.0f);
      right = format_percent(active_language_byte(ctx), static_cast<std::uint32_t>(pct));
    }
    const float gap = 5.0f;
    if (config.label || right) {
      auto [row, _] = r.allocate_exact_size({std::max(r.available_width(), 32.0f), 16.0f}, Sense::hover());
      if (r.is_visible() && row.intersects(r.clip_rect())) {
        float reserved = 0.0f;
        // The right text is painted first because its width decides how much the label may use: a
        // 40 point text in a 200 point row leaves 200 - 48 = 152, and longer labels are cut with
        // an ellipsis.
        if (right) {
          const Rect rr = paint_text_at(r.painter(), Align2::right_center(), {row.right(), row.center().y}, *right,
                                        FontId::proportional(11.5f), theme.text_muted);
          reserved = rr.width() + 8.0f;
        }
        if (config.label) {
          const auto cut = layout_text_ellipsized(ctx, *config.label, FontId::proportional(12.0f),
                                                  std::max(row.width() - reserved, 16.0f));
          paint_galley_at(r.painter(), cut.galley, {row.left(), row.center().y - cut.galley->size.y / 2.0f},
                          theme.text);
        }
      }
      // Takes the region's own item spacing off, so the gap to the bar comes to 5; the amount is
      // negative when that spacing is larger.
      r.add_space(gap - r.spacing().y);
    }
    auto [bar, bar_resp] = r.allocate_exact_size({std::max(r.available_width(), 32.0f), config.height}, Sense::hover());
    if (ctx.accessibility_enabled()) {
      AccessNode n;
      n.id = bar_resp.id;
      n.role = AccessRole::ProgressBar;
      n.label = config.label.value_or("");
      // A busy bar has no known progress, so its node carries no value.
      if (!busy) n.value = fmt::format("{}", config.fraction * 100.0f);
      n.rect = bar;
      n.enabled = r.is_enabled();
      ctx.record_access_node(std::move(n));
    }
    if (!r.is_visible() || !bar.intersects(r.clip_rect())) return;
    const Painter& p = r.painter();
    const float w = bar.width();
    const std::uint8_t rad = radius_byte(config.height / 2.0f);
    p.rect_filled(bar, CornerRadius::same(rad), mix_colors(theme.surface, theme.border, theme.dark ? 0.42f : 0.48f));
    float start = 0.0f, end = 0.0f;
    if (busy) {
      const float phase = cycle_phase(ctx, bar_id.with("busy"), theme.reduced_motion, r.is_enabled(), 1.2f);
      // Start runs from -0.3 to 1.0, so the segment slides in from the left and out at the right.
      // With reduced motion or when disabled it rests at 0.35 to 0.65.
      start = r.is_enabled() ? phase * 1.3f - 0.3f : 0.35f;
      if (theme.reduced_motion) start = 0.35f;
      // End is taken before start is clamped, which lets the segment grow as it enters: at phase
      // 0.1 start is -0.17 and end 0.13, so 0.13 of the width is drawn.
      end = std::min(start + 0.3f, 1.0f);
      start = std::max(start, 0.0f);
    } else {
      end = std::clamp(x, 0.0f, 1.0f);
    }
    float fill_w = std::max(end - start, 0.0f) * w;
    if (fill_w <= 0.5f) return;
    // A tiny fraction is widened to the bar's height so that the round ends keep their shape: 1%
    // of 200 is 2 points, drawn as 6 on a bar 6 high. Nothing is drawn at zero, as the check above
    // has returned.
    if (!busy) fill_w = std::max(fill_w, std::min(w, config.height));
    const Rect fill = Rect::from_min_size({bar.left() + start * w, bar.top()}, {fill_w, config.height});
    if (config.height >= 5.0f) {
      p.rect_filled(fill.expand(1.5f), CornerRadius::same(radius_byte(static_cast<float>(rad) + 1.5f)),
                    fade_color(colour, 0.18f));
    }
    p.rect_filled(fill, CornerRadius::same(rad), colour);
    // True only while the fill is visibly short of or past its target, so a settled bar has no
    // sheen.
    const bool gliding = x >= 0.01f && x < 0.995f && std::abs(x - config.fraction) > 0.002f;
    if (!busy && !theme.reduced_motion && r.is_enabled() && gliding && fill_w > 14.0f) {
      const Painter clipped = p.with_clip_rect(fill);
      const float q = cycle_phase(ctx, bar_id.with("sheen"), false, true, 1.35f);
      const float b = std::clamp(fill_w * 0.34f, 16.0f, 72.0f);
      // The band starts fully left of the fill and ends fully right of it: for a 100 point fill it
      // is 34 wide and its left edge travels from -34 to 100. The clip rectangle hides what lies
      // outside.
      const float left = fill.left() - b + (fill_w + b) * q;
      const std::uint8_t a = theme.dark ? 64 : 96;
      paint_sheen_rect(clipped, Rect{{left, fill.top()}, {left + b, fill.bottom()}}, rad,
                       Color32::premultiplied(a, a, a, a));
      const float head = std::min(fill_w, 4.0f);
      paint_sheen_rect(clipped, Rect{{std::max(fill.left(), fill.right() - head), fill.top()}, fill.max}, rad,
                       Color32::premultiplied(90, 90, 90, 90));
    }
  });
}

}  // namespace tessel
