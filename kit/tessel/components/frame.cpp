/*
 * Lays content out inside margins and paints a box behind it, with a wrapped label, a colour
 * helper and a spacing setter alongside. A frame's size is known only once its content has run, so
 * a paint slot is taken first and filled last. Frames and labels both allocate their space in the
 * caller's region.
 */
#include "kit/tessel/components/frame.hpp"

#include <algorithm>
#include <cmath>

#include "kit/tessel/primitives/painters.hpp"
#include "kit/tessel/ui/accessibility_records.hpp"

namespace tessel {

Response show_frame_fn(Region& region, const FrameSpec& spec, const std::function<void(Region&)>& content) {
  const SlotId slot = region.painter().add_slot();
  const Margin m = spec.inner;
  const Rect next = region.next_widget_rect({0.0f, 0.0f});
  ChildSpec inner;
  inner.layout = Layout::top_down();
  // The max keeps the area from turning inside out when the margins exceed the room: its size
  // falls to zero instead.
  inner.max_rect = Rect{{next.min.x + m.left, next.min.y + m.top},
                        {std::max(next.min.x + m.left, region.max_rect().max.x - m.right),
                         std::max(next.min.y + m.top, region.max_rect().max.y - m.bottom)}};
  Region content_region = region.make_child(inner);
  content(content_region);
  Rect used = content_region.min_rect();
  // The negated tests also catch NaN, so content without a usable extent yields a frame of the
  // margins alone.
  if (!(used.width() >= 0.0f) || !(used.height() >= 0.0f)) used = Rect::from_min_size(inner.max_rect->min, {});
  const Rect frame{{used.left() - m.left, used.top() - m.top}, {used.right() + m.right, used.bottom() + m.bottom}};
  Response resp = region.allocate_rect_with_id(frame, content_region.id().with("frame"), Sense::hover());
  const Painter bg = region.painter().at_slot(slot);
  if (spec.shadow) paint_rect_shadow(bg, frame, spec.radius, *spec.shadow);
  if (spec.fill.a != 0 || !spec.stroke.is_empty()) bg.rect(frame, spec.radius, spec.fill, spec.stroke, StrokeKind::Inside);
  return resp;
}

Response wrapped_label(Region& region, std::string_view text, const FontId& font, Color32 colour) {
  LayoutJob job;
  job.text = std::string(text);
  job.font = font;
  job.color = colour;
  const float w = region.available_width();
  if (std::isfinite(w)) job.wrap_width = std::max(w, 1.0f);
  auto galley = region.ctx().layout(std::move(job));
  auto [rect, resp] = region.allocate_exact_size(galley->size, Sense::hover());
  if (region.is_visible() && rect.intersects(region.clip_rect())) region.painter().galley(rect.min, galley, colour);
  text_accessibility(region.ctx(), resp.id, resp.rect, text);
  return resp;
}

// Undoes the premultiplication before applying the new alpha: a channel of 40 at alpha 100 becomes
// 102. The cap covers channels larger than their alpha, and a fully transparent colour gives
// black.
Color32 rgb_at_alpha(Color32 c, std::uint8_t alpha) noexcept {
  auto straight = [&](std::uint8_t v) {
    if (c.a == 0) return std::uint8_t{0};
    return static_cast<std::uint8_t>(std::min(255.0f, std::round(static_cast<float>(v) * 255.0f / c.a)));
  };
  return Color32::unmultiplied(straight(c.r), straight(c.g), straight(c.b), alpha);
}

// Changes a copy of the style, so the one the region held before is left untouched; equal spacing
// skips the copy.
void set_item_spacing(Region& region, Vec2 spacing) {
  if (region.spacing() == spacing) return;
  auto style = std::make_shared<Style>(region.style());
  style->spacing.item_spacing = spacing;
  region.set_style(std::move(style));
}

}  // namespace tessel
