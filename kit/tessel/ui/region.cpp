/*
 * Records shapes for painting and lays widgets out along a cursor. Allocation picks a rectangle
 * with next_widget_rect, advance moves the cursor past it and grows the used rectangle, and
 * interact asks the context what the user did there. A child region copies its parent's state when
 * made, and finish_child allocates in the parent what the child used. Until then the parent's
 * cursor has not moved, so finish a child before placing anything after it.
 */
#include "kit/tessel/ui/region.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kit/tessel/ui/detail/context_impl.hpp"

namespace tessel {
namespace {

Color32 fade(Color32 c, float opacity) { return c.gamma_multiply(opacity); }

// A SlotShape matches no branch because it has no colour. A new coloured shape needs a branch
// here, or it would ignore opacity without a compile error.
void apply_opacity(Shape& shape, float o) {
  if (!(o < 1.0f)) return;
  std::visit(
      [o](auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, RectShape> || std::is_same_v<T, CircleShape> ||
                      std::is_same_v<T, PathShape>) {
          s.fill = fade(s.fill, o);
          s.stroke.color = fade(s.stroke.color, o);
        } else if constexpr (std::is_same_v<T, LineSegmentShape>) {
          s.stroke.color = fade(s.stroke.color, o);
        } else if constexpr (std::is_same_v<T, TextShape>) {
          // Transparent text takes the galley's colour, and the galley is shared and const, so
          // that colour is copied into the shape and faded there. Fading the transparent override
          // alone would leave the text at full strength.
          s.color = fade(s.color.a == 0 && s.galley ? s.galley->color : s.color, o);
        } else if constexpr (std::is_same_v<T, MeshShape>) {
          for (auto& v : s.vertices) v.color = fade(v.color, o);
        } else if constexpr (std::is_same_v<T, ShadowShape>) {
          s.shadow.color = fade(s.shadow.color, o);
        }
      },
      shape);
}

}  // namespace

// --- Painter -------------------------------------------------------------------

void Painter::add(Shape shape) const {
  if (!ctx_ || !is_visible()) return;
  apply_opacity(shape, opacity_);
  ctx_->impl().add_shape(target_, ClippedShape{layer_, clip_, std::move(shape)});
}

void Painter::rect_filled(Rect r, CornerRadius radius, Color32 fill) const {
  add(RectShape{r, radius, fill, {}, StrokeKind::Inside});
}
void Painter::rect_stroke(Rect r, CornerRadius radius, Stroke stroke, StrokeKind kind) const {
  add(RectShape{r, radius, {}, stroke, kind});
}
void Painter::rect(Rect r, CornerRadius radius, Color32 fill, Stroke stroke, StrokeKind kind) const {
  add(RectShape{r, radius, fill, stroke, kind});
}
void Painter::circle(Vec2 center, float radius, Color32 fill, Stroke stroke) const {
  add(CircleShape{center, radius, fill, stroke});
}
void Painter::line_segment(Vec2 a, Vec2 b, Stroke stroke) const { add(LineSegmentShape{a, b, stroke}); }
void Painter::path(std::vector<Vec2> points, bool closed, Color32 fill, Stroke stroke) const {
  add(PathShape{std::move(points), closed, fill, stroke});
}
void Painter::mesh(MeshShape m) const { add(std::move(m)); }
void Painter::shadow(Rect r, CornerRadius radius, Shadow s) const { add(ShadowShape{r, radius, s}); }

Rect Painter::text(Vec2 pos, Align2 anchor, std::string_view text, const FontId& font, Color32 color) const {
  if (!ctx_) return Rect::from_min_size(pos, {});
  LayoutJob job;
  job.text = std::string(text);
  job.font = font;
  job.color = color;
  auto g = ctx_->layout(std::move(job));
  const Rect r = anchor.anchor_size(pos, g->size);
  galley(r.min, std::move(g), color);
  return r;
}

void Painter::galley(Vec2 pos, std::shared_ptr<const Galley> g, Color32 color) const {
  if (!g) return;
  add(TextShape{pos, std::move(g), color});
}

// A background sized by its content can reserve a slot first and be painted through at_slot
// afterwards, still beneath that content. The layer and clip are those of this moment.
SlotId Painter::add_slot() const {
  if (!ctx_) return 0;
  return ctx_->impl().add_slot(target_, layer_, clip_);
}

// --- Response ------------------------------------------------------------------

bool Response::tooltip_due() const {
  if (!ctx || !hovered) return false;
  auto& mem = ctx->memory();
  const Id key = id.with("tessel-hover-since");
  const double now = ctx->input_time();
  const bool still = ctx->input().pointer_delta().length() < 0.5f;
  auto since = mem.get_temp<double>(key);
  // The clock restarts when the pointer moves 0.5 or more in a pass. With a delay of 0.5 and a
  // start at 10.0, a pass at 10.2 asks for a repaint after 0.3, since a resting pointer sends no
  // input to cause one; at 10.5 the tooltip is due.
  if (!since || !still) {
    mem.insert_temp<double>(key, now);
    ctx->request_repaint_after(ctx->style()->interaction.tooltip_delay);
    return false;
  }
  const double delay = ctx->style()->interaction.tooltip_delay;
  if (now - *since >= delay) return true;
  ctx->request_repaint_after(delay - (now - *since));
  return false;
}

// Flags are ORed and rectangles joined, but id, layer, sense, enabled, drag_delta and
// interact_pointer_pos stay this response's own, so it matters which one the call is made on:
// tooltip_due keeps its clock under this id.
Response& Response::union_with(const Response& o) {
  rect = rect.union_with(o.rect);
  interact_rect = interact_rect.union_with(o.interact_rect);
  contains_pointer |= o.contains_pointer;
  hovered |= o.hovered;
  is_pointer_button_down_on |= o.is_pointer_button_down_on;
  pressed |= o.pressed;
  clicked_by_pointer |= o.clicked_by_pointer;
  secondary_clicked |= o.secondary_clicked;
  middle_clicked |= o.middle_clicked;
  double_clicked |= o.double_clicked;
  triple_clicked |= o.triple_clicked;
  fake_primary_click |= o.fake_primary_click;
  drag_started |= o.drag_started;
  dragged |= o.dragged;
  drag_stopped |= o.drag_stopped;
  has_focus |= o.has_focus;
  changed |= o.changed;
  return *this;
}

// --- Region --------------------------------------------------------------------

Region::Region(Context& ctx, Id id, LayerId layer, Rect max_rect, RegionKind kind)
    : ctx_(&ctx), id_(id), kind_(kind), style_(ctx.style()), max_rect_(max_rect),
      min_rect_(Rect::from_min_size(max_rect.min, {})), cursor_(max_rect.min),
      painter_(&ctx, layer, max_rect) {}

const RegionTag* Region::find_tag(std::string_view name) const noexcept {
  for (const Region* r = this; r; r = r->parent_) {
    for (const RegionTag& t : r->tags_) {
      if (t.name == name) return &t;
    }
  }
  return nullptr;
}

const Region* Region::nearest_of_kind(RegionKind kind) const noexcept {
  for (const Region* r = this; r; r = r->parent_) {
    if (r->kind_ == kind) return r;
  }
  return nullptr;
}

// The early return stops a second fade: with a disabled_alpha of 0.5, two would give 0.25. It also
// covers children of a disabled region, whose copied painter is already faded.
void Region::disable() noexcept {
  if (!enabled_) return;
  enabled_ = false;
  painter_.multiply_opacity(style_->visuals.disabled_alpha);
}

void Region::set_invisible() noexcept {
  visible_ = false;
  painter_.set_invisible();
}

// Does not take off the spacing that next_widget_rect will add. With a room ending at (200, 100)
// and a top-down cursor at (0, 30) it gives (200, 70); an overfull region gives a negative size.
Vec2 Region::available_size() const noexcept {
  switch (layout_.main) {
    case Direction::TopDown:
      return {max_rect_.max.x - cursor_.x, max_rect_.max.y - cursor_.y};
    case Direction::BottomUp:
      return {max_rect_.max.x - cursor_.x, cursor_.y - max_rect_.min.y};
    case Direction::LeftToRight:
      return {max_rect_.max.x - cursor_.x, max_rect_.max.y - cursor_.y};
    case Direction::RightToLeft:
      return {cursor_.x - max_rect_.min.x, max_rect_.max.y - cursor_.y};
  }
  return {};
}

// Space after the last widget adds nothing to the used rectangle, because only the cursor moves.
void Region::add_space(float amount) {
  switch (layout_.main) {
    case Direction::TopDown: cursor_.y += amount; break;
    case Direction::BottomUp: cursor_.y -= amount; break;
    case Direction::LeftToRight: cursor_.x += amount; break;
    case Direction::RightToLeft: cursor_.x -= amount; break;
  }
}

Rect Region::next_widget_rect(Vec2 size) const {
  // Spacing goes before a widget but not before the first, so none trails the last: widgets 20
  // wide with spacing 8, left to right from 0, cover 0 to 20 and 28 to 48.
  const Vec2 sp = placed_any_ ? spacing() : Vec2{};
  Vec2 min;
  if (layout_.horizontal()) {
    const float x = layout_.main == Direction::LeftToRight ? cursor_.x + sp.x : cursor_.x - sp.x - size.x;
    const float cross = max_rect_.height();
    float y = cursor_.y;
    // Aligning in an infinite extent would give an infinite coordinate, so the cursor's is kept;
    // rows inside a scroll area, whose room has no bottom, rely on this.
    if (std::isfinite(cross)) {
      if (layout_.cross_align == Align::Center) y = max_rect_.min.y + (cross - size.y) * 0.5f;
      if (layout_.cross_align == Align::Max) y = max_rect_.max.y - size.y;
    }
    min = {x, y};
  } else {
    const float y = layout_.main == Direction::TopDown ? cursor_.y + sp.y : cursor_.y - sp.y - size.y;
    const float cross = max_rect_.width();
    float x = cursor_.x;
    if (std::isfinite(cross)) {
      if (layout_.cross_align == Align::Center) x = max_rect_.min.x + (cross - size.x) * 0.5f;
      if (layout_.cross_align == Align::Max) x = max_rect_.max.x - size.x;
    }
    min = {x, y};
  }
  Rect r = Rect::from_min_size(min, size);
  if (layout_.cross_justify) {
    if (layout_.horizontal()) {
      r.min.y = max_rect_.min.y;
      r.max.y = max_rect_.max.y;
    } else {
      r.min.x = max_rect_.min.x;
      r.max.x = max_rect_.max.x;
    }
  }
  return r;
}

void Region::advance(Rect widget) {
  switch (layout_.main) {
    case Direction::TopDown: cursor_.y = widget.max.y; break;
    case Direction::BottomUp: cursor_.y = widget.min.y; break;
    case Direction::LeftToRight: cursor_.x = widget.max.x; break;
    case Direction::RightToLeft: cursor_.x = widget.min.x; break;
  }
  placed_any_ = true;
  expand_to_include(widget);
}

void Region::expand_to_include(Rect r) {
  min_rect_ = min_rect_.union_with(r);
}

std::pair<Rect, Response> Region::allocate_exact_size(Vec2 size, Id id, Sense sense) {
  const Rect r = next_widget_rect(size);
  advance(r);
  return {r, interact(r, id, sense)};
}

namespace {
// Cells sharing one id could not be told apart for clicks, drags or focus. The check runs while
// the arguments are evaluated, so a throw leaves the cursor unmoved.
Id hover_cell_id(Id region, Sense sense) {
  if (sense.interactive() || sense.focusable) throw std::logic_error("an interactive widget needs an id of its own");
  return region.with("cell");
}
}  // namespace

std::pair<Rect, Response> Region::allocate_exact_size(Vec2 size, Sense sense) {
  return allocate_exact_size(size, hover_cell_id(id_, sense), sense);
}

Response Region::allocate_rect(Rect rect, Sense sense) {
  return allocate_rect_with_id(rect, hover_cell_id(id_, sense), sense);
}

Response Region::allocate_rect_with_id(Rect rect, Id id, Sense sense) {
  advance(rect);
  return interact(rect, id, sense);
}

Response Region::interact(Rect rect, Id id, Sense sense) {
  if (sizing_pass_) sense = Sense::hover();  // nothing reacts in a pass that is not shown
  Response r = ctx_->impl().interact(id, layer(), rect, clip_rect(), sense, enabled_);
  r.ctx = ctx_;
  // Invisible widgets still take room and get a Response; clearing these keeps clicked() and
  // tooltip_due() false for something the user cannot see.
  if (!visible_) {
    r.hovered = false;
    r.clicked_by_pointer = false;
    r.fake_primary_click = false;
  }
  return r;
}

// Allocates nothing in this region, so two children made without a max_rect before either is
// finished get the same room. The child keeps a plain pointer here: this region must outlive it
// and not move.
Region Region::make_child(const ChildSpec& spec) {
  Region c;
  c.ctx_ = ctx_;
  c.parent_ = this;
  c.kind_ = spec.kind;
  c.tags_ = spec.tags;
  c.style_ = spec.style ? spec.style : style_;
  c.layout_ = spec.layout.value_or(layout_);
  Rect room;
  if (spec.max_rect) {
    room = *spec.max_rect;
  } else {
    // With the cursor at y 30 and spacing 4, a top-down room starts at 34. The advance in
    // finish_child adds no gap, so it has to be taken here.
    const Vec2 sp = placed_any_ ? spacing() : Vec2{};
    switch (layout_.main) {
      case Direction::TopDown: room = {{max_rect_.min.x, cursor_.y + sp.y}, max_rect_.max}; break;
      case Direction::BottomUp: room = {max_rect_.min, {max_rect_.max.x, cursor_.y - sp.y}}; break;
      case Direction::LeftToRight: room = {{cursor_.x + sp.x, max_rect_.min.y}, max_rect_.max}; break;
      case Direction::RightToLeft: room = {max_rect_.min, {cursor_.x - sp.x, max_rect_.max.y}}; break;
    }
  }
  c.max_rect_ = room;
  // The start corner follows the child's layout, not the parent's: a right-to-left child in a
  // top-down parent starts at the top right of its room.
  switch (c.layout_.main) {
    case Direction::TopDown: c.cursor_ = room.min; break;
    case Direction::LeftToRight: c.cursor_ = room.min; break;
    case Direction::BottomUp: c.cursor_ = {room.min.x, room.max.y}; break;
    case Direction::RightToLeft: c.cursor_ = {room.max.x, room.min.y}; break;
  }
  c.min_rect_ = Rect::from_min_size(c.cursor_, {});
  // The copy brings the parent's clip, opacity, invisibility and slot, so it must come before the
  // steps below that narrow or fade it.
  c.painter_ = painter_;
  if (spec.clip) c.painter_.set_clip_rect(painter_.clip_rect().intersect(room));
  c.enabled_ = enabled_;
  c.visible_ = visible_;
  c.sizing_pass_ = sizing_pass_;
  if (spec.disabled) c.disable();
  if (spec.invisible) c.set_invisible();
  if (spec.id_salt && spec.id_number) {
    c.id_ = id_.with(*spec.id_salt, *spec.id_number);
  } else if (spec.id_salt) {
    c.id_ = id_.with(*spec.id_salt);
  } else if (spec.id_number) {
    c.id_ = id_.with(*spec.id_number);
  } else {
    c.id_ = id_;
  }
  return c;
}

// The response is built from geometry alone: no interaction is registered, so a group reports
// hover but no click, drag or focus.
Response Region::finish_child(Region& c) {
  Rect used = c.min_rect_;
  if (used.width() < 0.0f || used.height() < 0.0f) used = Rect::from_min_size(c.max_rect_.min, {});
  advance(used);
  Response r;
  r.ctx = ctx_;
  r.id = c.id_;
  r.layer = layer();
  r.rect = used;
  r.interact_rect = used.intersect(clip_rect());
  r.enabled = c.enabled_;
  if (auto p = ctx_->input().hover_pos()) r.contains_pointer = r.interact_rect.contains(*p);
  r.hovered = r.contains_pointer;
  return r;
}

}  // namespace tessel
