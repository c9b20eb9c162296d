/*
 * Runs the content in a child region shifted up by the stored offset, measures what it used, and
 * allocates only the visible height in the parent. Wheel movement is applied last, so a new offset
 * shows on the next pass.
 */
#include "kit/tessel/ui/scroll_area.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessel {

Response show_vertical_scroll_fn(Region& region, Id id, float max_height, const std::function<void(Region&)>& content) {
  Context& ctx = region.ctx();
  ScrollState state = ctx.memory().get_temp<ScrollState>(id).value_or(ScrollState{});
  const float limit = std::isfinite(max_height) ? std::max(max_height, 0.0f) : region.available_size().y;
  const Rect next = region.next_widget_rect({0.0f, 0.0f});
  const float right = region.max_rect().max.x;
  const Rect view_room{next.min, {std::max(next.min.x, right), next.min.y + limit}};

  ChildSpec spec;
  spec.kind = RegionKind::ScrollArea;
  spec.layout = Layout::top_down();
  // The open bottom lets content take its full height. With the view at y 100 and an offset of 40,
  // content starts at 60 and the clip hides the first 40.
  spec.max_rect = Rect{{view_room.min.x, view_room.min.y - state.offset},
                       {view_room.max.x, std::numeric_limits<float>::infinity()}};
  Region inner = region.make_child(spec);
  inner.set_clip_rect(region.clip_rect().intersect(view_room));
  content(inner);
  const Rect used = inner.min_rect();
  const float content_h = std::max(0.0f, used.max.y - (view_room.min.y - state.offset));
  const float view_h = std::min(content_h, limit);
  const Rect view{view_room.min, {view_room.max.x, view_room.min.y + view_h}};
  Response resp = region.allocate_rect_with_id(view, id, Sense::hover());

  const float max_offset = std::max(0.0f, content_h - view_h);
  float offset = std::clamp(state.offset, 0.0f, max_offset);
  if (resp.contains_pointer && max_offset > 0.0f) {
    const float dy = ctx.input().wheel_delta().y;
    // A wheel delta of 1 moves 40, so offset 100 becomes 60. Content 500 high in a view of 200
    // keeps the offset within 0 to 300.
    if (dy != 0.0f) offset = std::clamp(offset - dy * 40.0f, 0.0f, max_offset);
  }
  if (offset != state.offset || std::abs(content_h - state.content_height) > 0.5f) {
    // Only a moved offset needs another pass; a changed height is just stored.
    if (offset != state.offset) ctx.request_repaint();
    ctx.memory().insert_temp(id, ScrollState{offset, content_h});
  }
  return resp;
}

}  // namespace tessel
