/*
 * Draws an on/off switch and flips the caller's bool when it is clicked. The flip comes before the
 * access record and the painting, so both show the new value in the same pass. Clicks are handled
 * even when the row is clipped away; only the drawing is skipped. Between frames just the two
 * transitions live on in the context, under ids derived from the row's own.
 */
#include "kit/tessel/components/toggle_row.hpp"

#include "kit/tessel/animation/transition.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"

namespace tessel {
namespace {

struct ToggleSize {
  float text = 13.0f;
  float height = 28.0f;
};

ToggleSize toggle_size(const Theme& t, ControlSize s) {
  switch (s) {
    case ControlSize::Small: return {12, 24};
    case ControlSize::Medium: return {13, 28};
    case ControlSize::Large: return {13.5f, 34};
    case ControlSize::Auto: break;
  }
  // Auto leaves the switch and takes the Medium or Small size from the theme's density.
  return t.comfortable_density ? ToggleSize{13, 28} : ToggleSize{12, 24};
}

}  // namespace

Response toggle_row(const ToggleConfig& config, Region& region) {
  const Theme theme = current_theme(region);
  const ToggleSize size = toggle_size(theme, config.size);
  Context& ctx = region.ctx();
  auto label = layout_text_no_wrap(ctx, config.label, FontId::proportional(size.text));
  // Only the value 1 draws the label. 0 turns it into a tooltip, and any other number shows
  // neither.
  const bool show_label = config.show_label == 1 && !config.label.empty();
  // The track starts 3 px in and is 32 wide. 38 adds 3 px after it; 49 stands for 3 + 32, the 8 px
  // gap and 6 px after the text.
  const float width = show_label ? label->size.x + 49.0f : 38.0f;
  auto [rect, resp] = region.allocate_exact_size({width, size.height}, region.make_id(config.label), Sense::clicks());
  // A null `value` shows as off, and clicking it changes nothing.
  bool on = config.value && *config.value;
  if (resp.clicked() && config.value) {
    *config.value = !*config.value;
    on = *config.value;
    resp.mark_changed();
    swallow_activation_keys(region, resp);
  }
  if (ctx.accessibility_enabled()) {
    ctx.record_access_node(AccessNode{resp.id, AccessRole::CheckBox, config.label, {}, rect, region.is_enabled(), on});
  }
  if (region.is_visible() && rect.intersects(region.clip_rect())) {
    const Painter& p = region.painter();
    // `k` runs from 0 for off to 1 for on and moves both the knob and the colours. Hover has its
    // own id, so the two never disturb each other.
    const float k = animate_transition(ease_out_cubic, ctx, resp.id.with("checked"), theme.reduced_motion, true, 0.16f,
                                       on ? 1.0f : 0.0f)
                        .value;
    const float h = animate_transition(ease_out_cubic, ctx, resp.id.with("hover"), theme.reduced_motion, true, 0.1f,
                                       resp.hovered ? 1.0f : 0.0f)
                        .value;
    const Vec2 c{rect.left() + 19.0f, rect.center().y};
    const Rect track = Rect::from_center_size(c, {32, 18});
    const Color32 off = mix_colors(theme.surface, theme.border, theme.dark ? 0.72f : 0.85f);
    p.rect(track, CornerRadius::same(9), mix_colors(off, theme.accent, k),
           {1.0f, mix_colors(theme.border, theme.accent, k * 0.85f)}, StrokeKind::Inside);
    if (h > 0.0f) {
      p.rect_stroke(track.expand(1.0f), CornerRadius::same(10), {1.0f, fade_color(theme.accent, 0.35f * h)},
                    StrokeKind::Outside);
    }
    const float knob_r = resp.is_pointer_button_down_on ? 6.0f : 7.0f;
    // The knob's centre keeps 9 px from both ends of the track, a travel of 14 px; at k = 0.5 it
    // is exactly in the middle.
    const float kx = (track.left() + 9.0f) * (1.0f - k) + (track.right() - 9.0f) * k;
    p.circle_filled({kx, c.y + 0.5f}, knob_r, Color32::premultiplied(0, 0, 0, 30));
    p.circle_filled({kx, c.y}, knob_r, Color32::white());
    if (show_label) paint_galley_at(p, label, {track.right() + 8.0f, c.y - label->size.y / 2.0f}, theme.text);
    // Drawn further out than the hover ring, so both can be seen together.
    if (shows_focus(region, resp)) {
      p.rect_stroke(track.expand(2.5f), CornerRadius::same(11), {1.5f, theme.accent}, StrokeKind::Outside);
    }
  }
  if (config.show_label == 0) show_hover_text(resp, config.label);
  return resp;
}

}  // namespace tessel
