#pragma once
// The span of the session the timeline shows at a zoom, as playhead
// following and manual scrolling see it.

#include <cmath>
#include <cstdint>

#include "core/base/numeric.hpp"

namespace mln::app {

// The zoom in force: 1..48, 1 when not finite.
inline float effective_zoom(float zoom) noexcept {
  if (!std::isfinite(zoom)) return 1.0f;
  return zoom < 1.0f ? 1.0f : (zoom > 48.0f ? 48.0f : zoom);
}

// total / zoom to the nearest ms; at least 400, at most total once above it.
inline std::uint64_t view_span_ms(std::uint64_t total_ms, float zoom) noexcept {
  const auto span = round_saturating<std::uint64_t>(static_cast<double>(total_ms) / static_cast<double>(effective_zoom(zoom)));
  if (span < 400) return 400;
  return span < total_ms ? span : total_ms;
}

}  // namespace mln::app
