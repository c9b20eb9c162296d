/*
 * Draws a framed container around content supplied by a callback and, if interactive, makes the
 * whole frame behave like a button. The frame's size is known only after the content has run, so a
 * paint slot is reserved beforehand and the background is filled into it afterwards. Hover is
 * carried over between frames in the context's memory, because the colours are chosen before this
 * frame's response exists. Overlays and the focus ring go on top of the content.
 */
#include "kit/tessel/components/card.hpp"

#include <algorithm>
#include <cmath>

#include "kit/tessel/components/button.hpp"
#include "kit/tessel/primitives/painters.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/memory_values.hpp"

namespace tessel {
namespace {

// Scales alpha along with the colour channels, which fades a premultiplied colour evenly. The
// clamp keeps the conversion to a byte in range.
Color32 times(Color32 c, float f) {
  auto ch = [f](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(v) * f), 0.0f, 255.0f));
  };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

Shadow card_shadow(const Theme& t) {
  if (t.dark) return {{0, 4}, 14, 0, Color32::premultiplied(0, 0, 0, 72)};
  return {{0, 2}, 10, 0, Color32::premultiplied(0, 0, 0, 12)};
}

// Stops at 255, so a radius of 254 grown by 2 does not wrap round to 0.
std::uint8_t grow(std::uint8_t r, int by) { return static_cast<std::uint8_t>(std::min(255, r + by)); }

}  // namespace

CardColors card_colors(const Theme& theme, bool raised, bool bordered, bool selected, float h) noexcept {
  const Color32 base = raised ? theme.raised : theme.surface;
  // Selection comes first and ignores both hover and bordered, so a selected card has a border
  // even when configured without one.
  if (selected) {
    return {mix_colors(base, theme.accent_wash, theme.dark ? 0.65f : 0.52f), mix_colors(theme.border, theme.accent, 0.78f)};
  }
  CardColors c;
  if (h > 0.0f) {
    c = {mix_colors(base, theme.raised, 0.65f * h), mix_colors(theme.border, theme.accent, 0.45f * h)};
  } else {
    c = {base, mix_colors(base, theme.border, theme.dark ? 0.42f : 0.34f)};
  }
  // Without a border the resting card shows none; it fades in with hover.
  if (!bordered) c.border = times(c.border, std::max(h, 0.0f));
  return c;
}

Margin card_margin(const Theme& theme, CardPadding padding) noexcept {
  const bool comfy = theme.comfortable_density;
  switch (padding) {
    case card_tight: return comfy ? Margin{12, 12, 10, 10} : Margin{10, 10, 8, 8};
    case card_regular: return comfy ? Margin{16, 16, 14, 14} : Margin{14, 14, 12, 12};
    default: return comfy ? Margin{22, 22, 18, 18} : Margin{18, 18, 16, 16};
  }
}

void paint_card_overlay(Region& region, Rect rect, std::uint8_t radius, const Theme& theme, bool raised, bool selected,
                        std::optional<Color32> edge) {
  if (!region.is_visible() || !rect.intersects(region.clip_rect())) return;
  const Painter& p = region.painter();
  const CornerRadius r = CornerRadius::same(radius);
  // A flat card in the light theme gets no highlight.
  if (raised || theme.dark) {
    const std::uint8_t a = theme.dark ? 14 : 110;
    paint_top_highlight(p, rect, r, Color32::premultiplied(a, a, a, a));
  }
  if (selected) {
    const std::uint8_t a = theme.dark ? 36 : 26;
    // Expanding by 1.5 and stroking outwards leaves a gap between the card and its ring; the
    // radius grows by 2 to keep the corners roughly parallel.
    p.rect_stroke(rect.expand(1.5f), CornerRadius::same(grow(radius, 2)),
                  {2.5f, Color32::unmultiplied(theme.accent.r, theme.accent.g, theme.accent.b, a)}, StrokeKind::Outside);
  }
  if (edge) p.rect_stroke(rect, r, {1.0f, times(*edge, theme.dark ? 0.42f : 0.34f)}, StrokeKind::Inside);
}

// The callback runs exactly once, before the frame is allocated and painted, so it cannot see this
// frame's response.
Response show_card_frame(Region& region, const CardConfig& config, const std::function<void(Region&)>& content) {
  const Theme theme = current_theme(region);
  Context& ctx = region.ctx();
  // An id of 0 counts as none. Cards without an id or title in the same region are all named
  // "card", so give interactive ones an id of their own.
  const Id card_id = config.id != 0 ? region.id().with(config.id)
                                    : region.make_id(config.title ? std::string_view(*config.title) : "card");
  float hover = 0.0f;
  const Id hovered_key = card_id.with("hovered");
  if (config.interactive) {
    hover = hover_level(region, card_id, temp_bool(ctx, hovered_key).value_or(false));
  }
  const CardColors colors = card_colors(theme, config.raised, config.bordered, config.selected, hover);
  const Margin m = card_margin(theme, config.padding);
  const CornerRadius radius = CornerRadius::same(config.corner_radius);

  // Reserves a place in the paint order beneath the content; painting the background directly
  // later would cover it.
  const SlotId slot = region.painter().add_slot();
  ChildSpec inner;
  const Vec2 at = region.cursor() + Vec2{0.0f, 0.0f};
  inner.max_rect = Rect{{at.x + m.left, at.y + m.top},
                        {region.max_rect().right() - m.right, region.max_rect().bottom() - m.bottom}};
  inner.layout = Layout::top_down();
  Region content_region = region.make_child(inner);
  content(content_region);
  Rect used = content_region.min_rect();
  // The negated tests also catch NaN, which a plain less-than would let through. The size then
  // becomes zero and only the margins remain: 28 by 24 for regular padding without comfortable
  // density.
  if (!(used.width() >= 0.0f) || !(used.height() >= 0.0f)) used = Rect::from_min_size(inner.max_rect->min, {});
  const Rect frame{{used.left() - m.left, used.top() - m.top}, {used.right() + m.right, used.bottom() + m.bottom}};
  Response resp = config.interactive ? region.allocate_rect_with_id(frame, card_id, Sense::clicks())
                                     : region.allocate_rect_with_id(frame, card_id, Sense::hover());

  const Painter bg = region.painter().at_slot(slot);
  if (config.raised) paint_rect_shadow(bg, frame, radius, card_shadow(theme));
  bg.rect(frame, radius, colors.fill, {1.0f, colors.border}, StrokeKind::Inside);
  paint_card_overlay(region, frame, config.corner_radius, theme, config.raised, config.selected, config.edge_color);
  if (!config.interactive) return resp;

  if (ctx.accessibility_enabled()) {
    AccessNode n = make_button_info(config.title.value_or("Card"), config.selected, region.is_enabled());
    // Overrides make_button_info, which leaves the field unset for false, so an unselected card
    // reports that it can be selected.
    n.selected = config.selected;
    register_button_info(region, resp, std::move(n));
  }
  const bool was = temp_bool(ctx, hovered_key).value_or(false);
  // This frame was coloured with the old hover state, so a change needs another frame to become
  // visible.
  if (resp.hovered != was) ctx.request_repaint();
  ctx.memory().insert_temp<bool>(hovered_key, resp.hovered);
  if (resp.hovered && region.is_enabled()) ctx.set_cursor_icon(CursorIcon::PointingHand);
  if (shows_focus(region, resp)) {
    // The stroke of 1.5 fills exactly the expansion of 1.5, so the ring hugs the card from outside
    // and does not cover its border.
    region.painter().rect_stroke(frame.expand(1.5f), CornerRadius::same(grow(config.corner_radius, 1)),
                                 {1.5f, theme.accent}, StrokeKind::Inside);
  }
  swallow_activation_keys(region, resp);
  return resp;
}

}  // namespace tessel
