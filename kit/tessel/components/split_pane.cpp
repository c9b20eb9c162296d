/*
 * Divides a rectangle along one axis into two panes with a handle strip between them, and turns
 * drags on the strip into a new primary size. A pass clamps the stored size to the bounds, tests
 * the handle at that place and lets the drag change the size; only then are the panes laid out and
 * the handle painted, so they follow the pointer in the same pass. Between passes a drag lives in
 * an anchor kept in the context's memory.
 */
#include "kit/tessel/components/split_pane.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/input_queries.hpp"

namespace tessel {
namespace {

bool horizontal(SplitSide side) noexcept { return side == SplitSide::Left || side == SplitSide::Right; }

float along(SplitSide side, Vec2 p) noexcept { return horizontal(side) ? p.x : p.y; }

// Pointer positions are screen positions; the handle's layer may be zoomed.
float along_in_layer(const Context& ctx, const Response& handle, SplitSide side, Vec2 p) {
  float c = along(side, p);
  // Dividing by the zoom gives layer units: at zoom 2, screen 600 becomes 300. An offset of the
  // layer drops out, because only differences between two such coordinates are used.
  if (const auto zoom = ctx.layer_zoom(handle.layer); zoom && *zoom > 0.0f) c /= *zoom;
  return c;
}

// This and the next two functions tile r without overlap. With r from 0 to 600, s 240 and h 8,
// Left gives the primary 0 to 240, the handle 240 to 248 and the secondary 248 to 600; Right gives
// 360 to 600, 352 to 360 and 0 to 352.
Rect primary_rect(SplitSide side, Rect r, float s) noexcept {
  switch (side) {
    case SplitSide::Left: return {r.min, {r.min.x + s, r.max.y}};
    case SplitSide::Right: return {{r.max.x - s, r.min.y}, r.max};
    case SplitSide::Top: return {r.min, {r.max.x, r.min.y + s}};
    case SplitSide::Bottom: return {{r.min.x, r.max.y - s}, r.max};
  }
  return r;
}

Rect handle_rect(SplitSide side, Rect r, float s, float h) noexcept {
  switch (side) {
    case SplitSide::Left: return {{r.min.x + s, r.min.y}, {r.min.x + s + h, r.max.y}};
    case SplitSide::Right: return {{r.max.x - s - h, r.min.y}, {r.max.x - s, r.max.y}};
    case SplitSide::Top: return {{r.min.x, r.min.y + s}, {r.max.x, r.min.y + s + h}};
    case SplitSide::Bottom: return {{r.min.x, r.max.y - s - h}, {r.max.x, r.max.y - s}};
  }
  return r;
}

Rect secondary_rect(SplitSide side, Rect r, float s, float h) noexcept {
  switch (side) {
    case SplitSide::Left: return {{r.min.x + s + h, r.min.y}, r.max};
    case SplitSide::Right: return {r.min, {r.max.x - s - h, r.max.y}};
    case SplitSide::Top: return {{r.min.x, r.min.y + s + h}, r.max};
    case SplitSide::Bottom: return {r.min, {r.max.x, r.max.y - s - h}};
  }
  return r;
}

void run_pane(Region& region, Id id, Rect rect, const std::function<void(Region&)>& content) {
  ChildSpec spec;
  spec.id_number = id.value();
  spec.max_rect = rect;
  spec.layout = Layout::top_down(Align::Min);
  region.child(spec, [&](Region& pane) {
    pane.set_clip_rect(rect.intersect(region.clip_rect()));
    pane.expand_to_include(rect);  // the pane is exactly its rectangle
    if (content) content(pane);
  });
}

}  // namespace

Id split_pane_id(const Region& region, const SplitPaneConfig& config) { return region.id().with(config.id.value()); }

Id split_anchor_key(const Region& region, const SplitPaneConfig& config) {
  return split_pane_id(region, config).with("handle").with("resize");
}

SplitBounds split_bounds(const SplitPaneConfig& config, float extent) noexcept {
  const double rest = extent;
  const double a = config.min_primary;
  const double b = config.min_secondary;
  // An extent of 592 with minimums 100 and 200 gives 100 to 392. The max keeps rounding from
  // putting hi below lo, which std::clamp does not allow.
  if (rest >= a + b) return {config.min_primary, static_cast<float>(std::max(a, rest - b))};
  // Too little room is shared in proportion to the minimums: 150 for 100 and 200 gives 50, leaving
  // the secondary 100. The test avoids dividing by zero when both minimums are 0.
  const double shared = a + b > 0.0 ? a * rest / (a + b) : 0.0;
  const float s = static_cast<float>(shared);
  return {s, s};
}

float drag_split_handle(const SplitPaneConfig& config, Region& region, const Response& handle, float& slot,
                        SplitBounds bounds, float current) {
  Context& ctx = region.ctx();
  const Id key = split_anchor_key(region, config);
  const SplitHandleInput in = split_handle_input(ctx);
  if (!in.window_focused || !handle.enabled) {
    // Losing focus or being disabled ends the drag until the next press; the size reached so far
    // stays stored.
    ctx.memory().remove<SplitAnchor>(key);
    return current;
  }
  if (handle.is_pointer_button_down_on && in.pressed) {
    if (const auto origin = press_origin(ctx)) {
      ctx.memory().insert_temp(key, SplitAnchor{{along_in_layer(ctx, handle, config.side, *origin), current}});
    }
  }
  // Read before the removal below, so the pass that sees the release can still apply the last
  // movement.
  const std::optional<SplitAnchor> anchor = ctx.memory().get_temp<SplitAnchor>(key);
  if (!in.down) ctx.memory().remove<SplitAnchor>(key);

  if (handle.clicked_by_pointer && handle.double_clicked) {
    slot = config.default_size;  // stored as given: a later, larger window may fit it
    return std::clamp(config.default_size, bounds.lo, bounds.hi);
  }
  if (!anchor) return current;

  std::optional<Vec2> p;
  if (handle.dragged && in.down) {
    p = pointer_latest_pos(ctx);
  } else if (handle.clicked_by_pointer && ctx.input().primary_clicked()) {
    return current;  // a click does not move the handle
  } else {
    p = in.release_pos;
  }
  if (!p) return current;

  // Measured from the press, not from the previous pass, so after overshooting a bound the handle
  // waits until the pointer comes back to it. With anchor {300, 240} and the pointer at 350, Left
  // gives 290 and Right, whose primary grows the other way, gives 190.
  float delta = along_in_layer(ctx, handle, config.side, *p) - anchor->value[0];
  if (config.side == SplitSide::Right || config.side == SplitSide::Bottom) delta = -delta;
  const float n = std::clamp(anchor->value[1] + delta, bounds.lo, bounds.hi);
  // Leaves the slot alone when nothing moved, so a stored 600 shown as 392 survives a press
  // without movement.
  if (n == current) return current;
  slot = n;
  ctx.request_repaint();
  return n;
}

void paint_split_handle(const SplitPaneConfig& config, Region& region, const Response& handle, Rect rect,
                        const Theme& theme) {
  Context& ctx = region.ctx();
  const bool along_x = horizontal(config.side);
  // Testing the drag as well keeps the resize cursor when the pointer runs past a bound and off
  // the handle.
  if (handle.hovered || handle.dragged) {
    ctx.set_cursor_icon(along_x ? CursorIcon::ResizeHorizontal : CursorIcon::ResizeVertical);
  }
  if (!region.is_visible() || !rect.intersects(region.clip_rect())) return;
  const Painter p = region.painter().with_clip_rect(rect);
  const bool active = handle.hovered || handle.dragged;
  const Color32 line = handle.dragged ? theme.accent
                       : handle.hovered ? mix_colors(theme.border, theme.accent, 0.55f)
                                        : theme.border;
  const Vec2 c = rect.center();
  const Stroke stroke{active ? 1.5f : 1.0f, line};
  if (along_x) {
    p.line_segment({c.x, rect.min.y}, {c.x, rect.max.y}, stroke);
  } else {
    p.line_segment({rect.min.x, c.y}, {rect.max.x, c.y}, stroke);
  }
  const float across = active ? 3.0f : 2.0f;
  const float length = active ? 26.0f : 14.0f;
  const Vec2 grip = along_x ? Vec2{across, length} : Vec2{length, across};
  p.rect_filled(Rect::from_center_size(c, grip), CornerRadius::same(2),
                active ? theme.accent : mix_colors(theme.border, theme.text_muted, 0.35f));
}

void split_pane(Region& region, const SplitPaneConfig& config, float& size,
                const std::function<void(Region&)>& primary, const std::function<void(Region&)>& secondary) {
  const Theme theme = current_theme(region);
  const Id base = split_pane_id(region, config);
  const Vec2 room = region.available_size();
  auto [r, unused] = region.allocate_exact_size({std::max(room.x, 0.0f), std::max(room.y, 0.0f)}, Sense::hover());
  const float extent = horizontal(config.side) ? r.width() : r.height();
  // Capping the handle at the extent keeps the room passed to split_bounds from going negative.
  const float h = std::min(extent, 8.0f);
  const SplitBounds bounds = split_bounds(config, extent - h);
  // NaN would pass through std::clamp unchanged, so a size that is not finite is replaced first;
  // the caller's value is not written here.
  const float v = std::isfinite(size) ? size : config.default_size;
  const float s = std::clamp(v, bounds.lo, bounds.hi);

  const Response handle = region.interact(handle_rect(config.side, r, s, h), base.with("handle"), Sense::click_and_drag());
  const float laid = drag_split_handle(config, region, handle, size, bounds, s);

  run_pane(region, base.with("primary"), primary_rect(config.side, r, laid), primary);
  run_pane(region, base.with("secondary"), secondary_rect(config.side, r, laid, h), secondary);
  paint_split_handle(config, region, handle, handle_rect(config.side, r, laid, h), theme);
}

}  // namespace tessel
