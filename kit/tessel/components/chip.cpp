/*
 * Lays out, handles and paints one chip per call. show_chip measures the label to size the pill,
 * registers the chip and then its optional remove button, and paints only if the result is
 * visible. A removal overrides the chip's own click, so the click flags are cleared just before
 * the response is handed back.
 */
#include "kit/tessel/components/chip.hpp"

#include <cmath>

#include "kit/tessel/animation/transition.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/accessibility_records.hpp"

namespace tessel {
namespace {

// Explicit sizes ignore the theme; Auto leaves the switch and follows density, 28 when comfortable
// and 24 otherwise.
float chip_height(const Theme& t, ControlSize s) {
  switch (s) {
    case ControlSize::Small: return 24;
    case ControlSize::Medium: return 28;
    case ControlSize::Large: return 34;
    case ControlSize::Auto: break;
  }
  return t.comfortable_density ? 28 : 24;
}

}  // namespace

ChipResponse show_chip(const ChipConfig& config, Region& region) {
  const Theme theme = current_theme(region);
  Context& ctx = region.ctx();
  const float height = chip_height(theme, config.size);
  // Half the height makes the ends semicircles: height 28 gives radius 14.
  const auto radius = static_cast<std::uint8_t>(std::round(height / 2.0f));
  const bool selected = config.selected != 0;
  const bool display_only = config.display_only != 0;
  const bool removable = config.removable != 0;
  const bool has_icon = config.icon != ICON_NONE;
  const Color32 text_colour = selected ? theme.accent_text : theme.text;
  auto label = layout_text_no_wrap(ctx, config.label, FontId::proportional(12.0f));
  const float lead = has_icon ? 18.0f : config.dot ? 12.0f : 0.0f;
  const float remove_room = removable ? 18.0f : 0.0f;
  // The extra 20 is 10 px of padding on each side. A 40 px label with icon and remove button needs
  // 40 + 18 + 18 + 20 = 96.
  auto [rect, resp] = region.allocate_exact_size({label->size.x + lead + remove_room + 20.0f, height},
                                                 region.make_id(config.label),
                                                 display_only ? Sense::hover() : Sense::clicks());
  if (ctx.accessibility_enabled()) {
    AccessNode n{resp.id, display_only ? AccessRole::Label : AccessRole::Button, config.label, {}, rect,
                 region.is_enabled(), std::nullopt};
    // A display-only chip is exposed as a plain label, so it reports no selected state.
    if (!display_only) n.selected = selected;
    ctx.record_access_node(std::move(n));
  }
  ChipResponse out;
  Response remove;
  const Vec2 remove_centre{rect.right() - 12.0f, rect.center().y};
  if (removable) {
    // The id derives from the chip's own, which ties the button to its chip. The 18 px target runs
    // from 21 to 3 px inside the right edge, larger than the 10.5 px icon.
    remove = region.interact(Rect::from_center_size(remove_centre, {18, 18}), resp.id.with("remove"), Sense::clicks());
    labeled_button_accessibility(ctx, remove, config.remove_label);
    show_hover_text(remove, config.remove_label);
    if (remove.clicked() && region.is_enabled()) {
      out.removed = true;
      swallow_activation_keys(region, remove);
    }
  }
  if (!display_only && resp.clicked() && !out.removed) swallow_activation_keys(region, resp);
  if (region.is_visible() && rect.intersects(region.clip_rect())) {
    const Painter p = region.painter().with_clip_rect(rect);
    float t = 0.0f;
    if (!display_only) {
      // Pointing at the remove button fades the chip's own hover out, so the two do not light up
      // together.
      const bool target = region.is_enabled() && resp.hovered && !remove.hovered;
      t = animate_transition(ease_out_cubic, ctx, resp.id.with("hover"), theme.reduced_motion, true, 0.1f,
                             target ? 1.0f : 0.0f)
              .value;
    }
    Color32 rest, hover;
    if (selected) {
      rest = mix_colors(theme.raised, theme.accent, theme.dark ? 0.16f : 0.09f);
      hover = mix_colors(theme.raised, theme.accent, theme.dark ? 0.24f : 0.14f);
    } else {
      rest = mix_colors(theme.surface, theme.hover, 0.3f);
      hover = theme.hover;
    }
    p.rect_filled(rect, CornerRadius::same(radius), mix_colors(rest, hover, t));
    const float x = rect.left() + 10.0f;
    const float cy = rect.center().y;
    if (has_icon) {
      paint_icon(config.icon, p, Rect::from_center_size({x + 6.5f, cy}, {13.5f, 13.5f}), text_colour);
    } else if (config.dot) {
      p.circle_filled({x + 3.5f, cy}, 3.2f, *config.dot);
    }
    // lead moves the label past the icon or dot: the icon ends about 13 px after x and the text
    // starts at 18, or at 12 after a dot.
    paint_galley_at(p, label, {x + lead, cy - label->size.y / 2.0f}, text_colour);
    if (removable) {
      const bool rfocus = shows_focus(region, remove);
      if (remove.hovered || rfocus) p.circle_filled(remove_centre, 7.5f, theme.hover);
      if (rfocus) p.circle(remove_centre, 7.5f, {}, {1.25f, theme.accent});
      paint_icon(icon::Close, p, Rect::from_center_size(remove_centre, {10.5f, 10.5f}),
                 remove.hovered ? theme.text : theme.text_muted);
    }
    if (!display_only && shows_focus(region, resp)) {
      p.rect_stroke(rect.shrink(0.75f), CornerRadius::same(radius), {1.5f, theme.accent}, StrokeKind::Inside);
    }
  }
  // Must come before resp is copied into out, or pressing remove would also reach the caller as a
  // click on the chip.
  if (out.removed) {
    resp.clicked_by_pointer = false;
    resp.fake_primary_click = false;
  }
  out.response = resp;
  return out;
}

}  // namespace tessel
