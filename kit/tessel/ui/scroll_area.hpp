#pragma once
// A vertically scrolling region: content taller than its maximum height is
// clipped and moved by the wheel while the pointer is over it. The offset
// lives in window memory under the area's id.

#include <functional>
#include <type_traits>
#include <utility>

#include "kit/tessel/ui/region.hpp"

namespace tessel {

struct ScrollState {
  float offset = 0.0f;
  float content_height = 0.0f;
};

// Allocates the width of the region's room and min(content, max_height) px.
Response show_vertical_scroll_fn(Region& region, Id id, float max_height, const std::function<void(Region&)>& content);

template <class F>
auto show_vertical_scroll(Region& region, Id id, float max_height, F&& content) {
  using R = std::invoke_result_t<F&, Region&>;
  if constexpr (std::is_void_v<R>) {
    return show_vertical_scroll_fn(region, id, max_height, content);
  } else {
    std::optional<R> result{};
    Response r = show_vertical_scroll_fn(region, id, max_height, [&](Region& inner) { result.emplace(content(inner)); });
    return std::pair<Response, R>(r, std::move(*result));
  }
}

}  // namespace tessel
