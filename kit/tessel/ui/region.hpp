#pragma once
// A region of the UI: a rectangle to lay widgets out in, with its id, style,
// painter, enabled and visible state and its ancestry (the regions it was
// opened in, nearest first). Child regions take part of their parent's
// room; what they use is allocated in the parent.

#include <any>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/tessel/ui/context.hpp"
#include "kit/tessel/ui/response.hpp"

namespace tessel {

enum class Direction : std::uint8_t { TopDown, LeftToRight, RightToLeft, BottomUp };

struct Layout {
  Direction main = Direction::TopDown;
  Align cross_align = Align::Min;
  bool cross_justify = false;  // widgets take the whole cross extent

  static constexpr Layout top_down(Align a = Align::Min) noexcept { return {Direction::TopDown, a, false}; }
  static constexpr Layout left_to_right(Align a = Align::Center) noexcept { return {Direction::LeftToRight, a, false}; }
  static constexpr Layout right_to_left(Align a = Align::Center) noexcept { return {Direction::RightToLeft, a, false}; }
  constexpr bool horizontal() const noexcept {
    return main == Direction::LeftToRight || main == Direction::RightToLeft;
  }
};

enum class RegionKind : std::uint8_t {
  Generic, CentralPanel, Panel, Area, Popup, Menu, Tooltip, Modal, ScrollArea,
};

struct RegionTag {
  std::string name;
  std::any payload;
};

// Paints into one layer, clipped, at an opacity. Colours are premultiplied.
class Painter {
 public:
  Painter() = default;
  Painter(Context* ctx, LayerId layer, Rect clip) : ctx_(ctx), layer_(layer), clip_(clip) {}

  Context& ctx() const noexcept { return *ctx_; }
  LayerId layer() const noexcept { return layer_; }
  Rect clip_rect() const noexcept { return clip_; }
  void set_clip_rect(Rect r) noexcept { clip_ = r; }
  Painter with_clip_rect(Rect r) const { Painter p = *this; p.clip_ = clip_.intersect(r); return p; }
  float opacity() const noexcept { return opacity_; }
  void set_opacity(float o) noexcept { opacity_ = o; }
  void multiply_opacity(float o) noexcept { opacity_ *= o; }
  bool is_visible() const noexcept { return !invisible_ && opacity_ > 0.0f; }
  void set_invisible() noexcept { invisible_ = true; }
  Painter with_layer(LayerId layer) const { Painter p = *this; p.layer_ = layer; return p; }

  void add(Shape shape) const;
  void rect_filled(Rect r, CornerRadius radius, Color32 fill) const;
  void rect_stroke(Rect r, CornerRadius radius, Stroke stroke, StrokeKind kind) const;
  void rect(Rect r, CornerRadius radius, Color32 fill, Stroke stroke, StrokeKind kind) const;
  void circle(Vec2 center, float radius, Color32 fill, Stroke stroke) const;
  void circle_filled(Vec2 center, float radius, Color32 fill) const { circle(center, radius, fill, {}); }
  void line_segment(Vec2 a, Vec2 b, Stroke stroke) const;
  void path(std::vector<Vec2> points, bool closed, Color32 fill, Stroke stroke) const;
  void mesh(MeshShape mesh) const;
  void shadow(Rect r, CornerRadius radius, Shadow shadow) const;
  // Lays the text out on one line and paints it anchored at `pos`; the rectangle it covers.
  Rect text(Vec2 pos, Align2 anchor, std::string_view text, const FontId& font, Color32 color) const;
  void galley(Vec2 pos, std::shared_ptr<const Galley> galley, Color32 color) const;

  // A place in the paint order to fill later, and a painter that fills it.
  SlotId add_slot() const;
  Painter at_slot(SlotId slot) const { Painter p = *this; p.target_ = slot; return p; }

 private:
  Context* ctx_ = nullptr;
  LayerId layer_;
  Rect clip_ = Rect::everything();
  float opacity_ = 1.0f;
  bool invisible_ = false;
  SlotId target_ = 0;  // 0: the frame's main list
};

struct ChildSpec {
  std::optional<Rect> max_rect;     // default: the parent's remaining room
  std::optional<Layout> layout;     // default: the parent's
  // Without either, the child takes its parent's id: a layout group opens no
  // id scope, so a group shown only sometimes moves no other widget's id.
  std::optional<std::string> id_salt;
  std::optional<std::uint64_t> id_number;
  RegionKind kind = RegionKind::Generic;
  std::vector<RegionTag> tags;
  bool disabled = false;
  bool invisible = false;
  bool clip = false;  // clip painting to max_rect
  StyleHandle style;  // default: the parent's
};

class Region {
 public:
  // A root region over a layer (areas and panels open these).
  Region(Context& ctx, Id id, LayerId layer, Rect max_rect, RegionKind kind);

  Context& ctx() const noexcept { return *ctx_; }
  Id id() const noexcept { return id_; }
  // A widget's id: the region's id (the top of its id scopes) with the
  // widget's label or explicit salt, so that a widget keeps its id whatever
  // shows before it. Two widgets with one label in one scope clash: give one
  // an explicit id or put a list's rows in scopes of their own (IdScope).
  Id make_id(std::string_view salt) const noexcept { return id_.with(salt); }
  Id make_id(std::uint64_t salt) const noexcept { return id_.with(salt); }
  const Region* parent() const noexcept { return parent_; }
  RegionKind kind() const noexcept { return kind_; }
  const std::vector<RegionTag>& tags() const noexcept { return tags_; }
  // The nearest region (this one first) carrying the tag, with its payload.
  const RegionTag* find_tag(std::string_view name) const noexcept;
  const Region* nearest_of_kind(RegionKind kind) const noexcept;

  // Style.
  const Style& style() const noexcept { return *style_; }
  const StyleHandle& style_handle() const noexcept { return style_; }
  void set_style(StyleHandle style) { style_ = std::move(style); }
  Vec2 spacing() const noexcept { return style_->spacing.item_spacing; }

  // State.
  bool is_enabled() const noexcept { return enabled_; }
  void disable() noexcept;
  bool is_visible() const noexcept { return visible_; }
  void set_invisible() noexcept;
  bool is_sizing_pass() const noexcept { return sizing_pass_; }

  // Layout.
  Layout layout() const noexcept { return layout_; }
  Rect max_rect() const noexcept { return max_rect_; }
  Rect min_rect() const noexcept { return min_rect_; }  // what has been used
  Vec2 cursor() const noexcept { return cursor_; }
  Vec2 available_size() const noexcept;
  float available_width() const noexcept { return available_size().x; }
  void add_space(float amount);
  Rect next_widget_rect(Vec2 size) const;
  // Allocates exactly `size` at the cursor, with interaction under `id`.
  std::pair<Rect, Response> allocate_exact_size(Vec2 size, Id id, Sense sense);
  // A cell that only senses hover (text, rules, icons): all of a region's
  // cells share one id, since nothing is kept under it but a tooltip's clock.
  std::pair<Rect, Response> allocate_exact_size(Vec2 size, Sense sense);
  Response allocate_rect(Rect rect, Sense sense);  // a hover cell at a given rectangle, advancing the cursor
  Response allocate_rect_with_id(Rect rect, Id id, Sense sense);
  void expand_to_include(Rect r);
  // Interaction on a rectangle without allocating room.
  Response interact(Rect rect, Id id, Sense sense);

  Painter& painter() noexcept { return painter_; }
  const Painter& painter() const noexcept { return painter_; }
  Rect clip_rect() const noexcept { return painter_.clip_rect(); }
  void set_clip_rect(Rect r) noexcept { painter_.set_clip_rect(r); }
  LayerId layer() const noexcept { return painter_.layer(); }

  // Runs `f` in a child region; allocates what it used in this region.
  template <class F>
  auto child(const ChildSpec& spec, F&& f) {
    Region c = make_child(spec);
    using R = decltype(f(c));
    if constexpr (std::is_void_v<R>) {
      f(c);
      return finish_child(c);
    } else {
      R r = f(c);
      Response resp = finish_child(c);
      return std::pair<R, Response>(std::move(r), resp);
    }
  }
  template <class F>
  auto horizontal(F&& f) {
    ChildSpec s;
    s.layout = Layout::left_to_right();
    return child(s, std::forward<F>(f));
  }
  template <class F>
  auto vertical(F&& f) {
    ChildSpec s;
    s.layout = Layout::top_down();
    return child(s, std::forward<F>(f));
  }

  Region make_child(const ChildSpec& spec);
  Response finish_child(Region& child);

 private:
  Region() = default;
  void advance(Rect widget);

  Context* ctx_ = nullptr;
  Id id_;
  const Region* parent_ = nullptr;
  RegionKind kind_ = RegionKind::Generic;
  std::vector<RegionTag> tags_;
  StyleHandle style_;
  Layout layout_;
  Rect max_rect_;
  Rect min_rect_;
  Vec2 cursor_;
  bool placed_any_ = false;
  Painter painter_;
  bool enabled_ = true;
  bool visible_ = true;
  bool sizing_pass_ = false;

  friend struct detail::ContextImpl;
  friend class AreaScope;
  friend class IdScope;
};

// While it lives, the region's widgets and child regions take their ids
// under (region id, salt), as ImGui's PushID does: one scope per row of a
// list whose rows repeat the same labels.
class IdScope {
 public:
  IdScope(Region& region, std::string_view salt) : region_(region), saved_(region.id_) { region.id_ = saved_.with(salt); }
  IdScope(Region& region, std::uint64_t salt) : region_(region), saved_(region.id_) { region.id_ = saved_.with(salt); }
  ~IdScope() { region_.id_ = saved_; }
  IdScope(const IdScope&) = delete;
  IdScope& operator=(const IdScope&) = delete;

 private:
  Region& region_;
  Id saved_;
};

}  // namespace tessel
