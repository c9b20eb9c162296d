#pragma once
// The bar, beat and quantize-grid lines over a stretch of time, shared by
// the timeline and the piano roll. Every bar is 4/4; bar 1 starts at the
// document's bar origin, and the lines follow the document's beat grid.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/bar_grid/bar_grid.hpp"

namespace mln::app {

// A horizontal time mapping: [left, right] shows span_ms from view_start_ms
// of a song total_ms long.
struct TimeAxis {
  float left = 0.0f;
  float right = 0.0f;
  std::uint64_t view_start_ms = 0;
  std::uint64_t span_ms = 1;
  std::uint64_t total_ms = 1;

  float width() const noexcept { return right - left; }
  float x_of(std::uint64_t ms) const noexcept;
};

enum class GridLineKind : std::uint8_t { Bar, Beat, Subdivision };

struct GridLine {
  float x = 0.0f;
  GridLineKind kind = GridLineKind::Bar;
  std::int64_t bar = 0;   // 0 for bar 1, negative before the origin
};

struct TimeGrid {
  std::vector<GridLine> lines;
  double bar_px = 0.0;  // the axis width over the bars walked: decides beats, grid and labels
};

// The lines in view, at least 2 px apart: none at all when bars are closer.
// Bars may stand up to 2 px outside the axis; beats and subdivisions lie
// within it. `grid` is the quantize grid index (0..3 for 1/4..1/32). No
// line stands before 0 ms. Spacing is judged at the grid's mean period.
TimeGrid time_grid_lines(const TimeAxis& axis, const bar_grid::BarGrid& beats, std::uint8_t grid);

}  // namespace mln::app
