#pragma once
// Layout pieces the kit's notices and dialogs share: a frame (fill, stroke,
// shadow and inner margins around the caller's content), a wrapping label,
// a region of fixed width, and a region with its own item spacing.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kit/tessel/ui/region.hpp"

namespace tessel {

struct FrameSpec {
  Margin inner{};
  Color32 fill{};
  Stroke stroke{};
  CornerRadius radius{};
  std::optional<Shadow> shadow{};
};

// The frame's rectangle (what the content used plus the margins) as a
// hover response; fill, stroke and shadow lie beneath the content.
Response show_frame_fn(Region& region, const FrameSpec& spec, const std::function<void(Region&)>& content);

template <class F>
auto show_frame(Region& region, const FrameSpec& spec, F&& content) {
  using R = std::invoke_result_t<F&, Region&>;
  if constexpr (std::is_void_v<R>) {
    return show_frame_fn(region, spec, content);
  } else {
    std::optional<R> result{};
    Response r = show_frame_fn(region, spec, [&](Region& inner) { result.emplace(content(inner)); });
    return std::pair<Response, R>(r, std::move(*result));
  }
}

// Text wrapped at the region's available width.
Response wrapped_label(Region& region, std::string_view text, const FontId& font, Color32 colour);

// The region's style with another item spacing.
void set_item_spacing(Region& region, Vec2 spacing);
inline void set_vertical_spacing(Region& region, float y) { set_item_spacing(region, {region.spacing().x, y}); }

// A child exactly `width` wide (it takes that width even when its content
// is narrower), laid out by `layout`. A row that centres its items needs
// `height`, the band they are centred in.
template <class F>
auto fixed_width_child(Region& region, float width, Layout layout, F&& f, std::optional<float> height = {}) {
  const Rect next = region.next_widget_rect({0.0f, 0.0f});
  ChildSpec spec;
  spec.layout = layout;
  const float x0 = region.layout().main == Direction::RightToLeft ? next.min.x - width : next.min.x;
  spec.max_rect = Rect{{x0, next.min.y}, {x0 + width, height ? next.min.y + *height : region.max_rect().max.y}};
  return region.child(spec, [&](Region& c) {
    c.expand_to_include(Rect::from_min_size(c.max_rect().min, {width, 0.0f}));
    return f(c);
  });
}

// A child over the rest of the region's width, `height` tall: the band a
// row centres its items in (taller content still extends below it).
template <class F>
auto row_child(Region& region, float height, Layout layout, F&& f) {
  const Rect next = region.next_widget_rect({0.0f, 0.0f});
  ChildSpec spec;
  spec.layout = layout;
  const float x0 = region.layout().main == Direction::RightToLeft ? region.max_rect().min.x : next.min.x;
  const float x1 = region.layout().main == Direction::RightToLeft ? next.min.x : region.max_rect().max.x;
  spec.max_rect = Rect{{x0, next.min.y}, {std::max(x0, x1), next.min.y + height}};
  return region.child(spec, std::forward<F>(f));
}

}  // namespace tessel
