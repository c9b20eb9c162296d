#pragma once
// Top-level regions: the central panel, side panels, floating areas,
// popups, modal areas and tooltips. Each is a layer of its own, drawn in
// layer order (background, middle, foreground, tooltip).
//
// A new area's first pass is a sizing pass: it is laid out but not shown,
// its size is remembered, and a repaint shows it at that size next frame
// (or in the same frame, when a discard runs the frame's pass again).

#include <optional>
#include <utility>

#include "kit/tessel/ui/region.hpp"

namespace tessel {

struct AreaSpec {
  Id id;
  Order order = Order::Middle;
  Vec2 pos;                     // where `pivot` of the area sits
  Align2 pivot = Align2::left_top();
  std::optional<Vec2> size;     // fixed size; default: the measured content
  bool interactable = true;
  bool modal = false;           // blocks input to every layer beneath it
  bool constrain = true;        // kept inside the screen
  RegionKind kind = RegionKind::Area;
  Color32 fill;                 // painted behind the content when not transparent
};

struct AreaResult {
  Rect rect;
  LayerId layer;
  bool sizing_pass = false;
};

enum class PanelSide : std::uint8_t { Top, Bottom, Left, Right };

struct PanelSpec {
  Id id;
  PanelSide side = PanelSide::Top;
  float size = 32.0f;  // height of top and bottom panels, width of side panels
  Color32 fill;        // default: the style's panel fill
  bool use_fill = true;
};

// Opens and closes one top-level region; the show_* helpers below use it.
class AreaScope {
 public:
  AreaScope(Context& ctx, const AreaSpec& spec);
  ~AreaScope();
  AreaScope(const AreaScope&) = delete;
  AreaScope& operator=(const AreaScope&) = delete;
  Region& region() noexcept { return *region_; }
  AreaResult finish();

 private:
  Context& ctx_;
  AreaSpec spec_;
  std::optional<Region> region_;
  Rect rect_;
  bool sizing_ = false;
  bool finished_ = false;
};

template <class F>
AreaResult show_area(Context& ctx, const AreaSpec& spec, F&& f) {
  AreaScope scope(ctx, spec);
  f(scope.region());
  return scope.finish();
}

// The rest of the screen after this pass's panels.
template <class F>
AreaResult show_central_panel(Context& ctx, Id id, Color32 fill, F&& f) {
  AreaSpec spec;
  spec.id = id;
  spec.order = Order::Background;
  spec.pos = ctx.available_rect().min;
  spec.size = ctx.available_rect().size();
  spec.constrain = false;
  spec.kind = RegionKind::CentralPanel;
  spec.fill = fill;
  return show_area(ctx, spec, std::forward<F>(f));
}

// Takes a band off one side of the available rectangle.
AreaSpec take_panel(Context& ctx, const PanelSpec& panel);

template <class F>
AreaResult show_panel(Context& ctx, const PanelSpec& panel, F&& f) {
  return show_area(ctx, take_panel(ctx, panel), std::forward<F>(f));
}

// Shows the popup `id` when it is open, at its opening position (the
// top-left corner unless `pivot` says otherwise). A press outside it closes
// it at the end of the pass. Returns the area when shown.
template <class F>
std::optional<AreaResult> show_popup(Context& ctx, Id id, Align2 pivot, F&& f) {
  if (!ctx.is_popup_open(id)) return std::nullopt;
  ctx.keep_popup_open(id);
  AreaSpec spec;
  spec.id = id;
  spec.order = Order::Foreground;
  spec.pos = *ctx.popup_position(id);
  spec.pivot = pivot;
  spec.kind = RegionKind::Popup;
  AreaResult r = show_area(ctx, spec, std::forward<F>(f));
  return r;
}

// A tooltip beside `anchor` (below-right of the pointer by default).
template <class F>
AreaResult show_tooltip(Context& ctx, Id id, Vec2 anchor, F&& f) {
  AreaSpec spec;
  spec.id = id.with("tooltip");
  spec.order = Order::Tooltip;
  spec.pos = anchor + Vec2{12.0f, 16.0f};
  spec.interactable = false;
  spec.kind = RegionKind::Tooltip;
  return show_area(ctx, spec, std::forward<F>(f));
}

}  // namespace tessel
