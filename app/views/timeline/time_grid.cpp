/*
 * Places instants of a song on a horizontal axis and lists the bar, beat and subdivision lines in
 * view. time_grid_lines first judges the spacing in pixels from the mean beat period, then walks
 * whole bars across the window and places each line by the beat grid's own time. Lines come out
 * bar by bar, with a bar's beats ahead of its subdivisions, so they are not sorted by x.
 */
#include "app/views/timeline/time_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/numeric.hpp"

namespace mln::app {

namespace {

// Lines closer than this carry no information and, at absurd tempos,
// would cost a frame per bar.
constexpr double kMinLineGap = 2.0;

}  // namespace

float TimeAxis::x_of(std::uint64_t ms) const noexcept {
  // Subtracting as doubles lets an instant before the view give a negative offset; unsigned
  // subtraction would wrap. The result is not clamped, so x may lie outside the axis.
  const auto q = static_cast<float>((static_cast<double>(ms) - static_cast<double>(view_start_ms)) /
                                    static_cast<double>(std::max<std::uint64_t>(span_ms, 1)));
  return left + q * width();
}

TimeGrid time_grid_lines(const TimeAxis& axis, const bar_grid::BarGrid& beats, std::uint8_t grid) {
  TimeGrid out;
  const double beat = beats.period_ms();
  const double bar = bar_grid::kBeatsPerBar * beat;
  const double px_per_ms = static_cast<double>(axis.width()) / static_cast<double>(std::max<std::uint64_t>(axis.span_ms, 1));
  // A tempo has no upper bound: without this, one frame could walk 1e28 bars.
  if (!(bar * px_per_ms >= kMinLineGap)) return out;
  const double view_end = static_cast<double>(std::min(axis.total_ms, axis.view_start_ms + axis.span_ms));
  const double per_bar_beats = bar_grid::kBeatsPerBar;
  const auto b0 = saturating_cast<std::int64_t>(
      std::floor(beats.beat_at(static_cast<double>(axis.view_start_ms)) / per_bar_beats));
  // One bar more than the view's end needs; lines beyond the edge are dropped in the loop. The
  // extra bar counts in bar_px: four bars from the origin on a 500 px axis are walked as five and
  // give 100.
  const auto b1 = saturating_cast<std::int64_t>(std::ceil(beats.beat_at(view_end) / per_bar_beats)) + 1;
  out.bar_px = axis.width() / static_cast<double>(std::max<std::int64_t>(b1 - b0, 1));
  const bool show_beats = out.bar_px > 48.0 && beat * px_per_ms >= kMinLineGap;
  static constexpr std::array<std::uint32_t, 4> per_bar{4, 8, 16, 32};
  const std::uint32_t n = per_bar[std::min<std::size_t>(grid, 3)];
  // With 4 steps to a bar the beats already are the grid. Sixteen steps need bars of at least 96
  // px.
  const bool subdivide = n > 4 && out.bar_px / n >= 6.0 && bar / n * px_per_ms >= kMinLineGap;
  const auto x_at = [&](double ms) { return axis.x_of(round_saturating<std::uint64_t>(ms)); };
  const auto inside = [&](double ms, float x) { return ms >= 0.0 && x >= axis.left && x <= axis.right; };
  for (std::int64_t k = b0; k <= b1; ++k) {
    const double first_beat = static_cast<double>(k) * per_bar_beats;
    const double start = beats.time_at(first_beat);
    const float x = x_at(start);
    if (start >= 0.0 && x >= axis.left - 2.0f && x <= axis.right + 2.0f) out.lines.push_back({x, GridLineKind::Bar, k});
    if (show_beats) {
      for (int j = 1; j <= 3; ++j) {
        const double ms = beats.time_at(first_beat + j);
        const float bx = x_at(ms);
        if (inside(ms, bx)) out.lines.push_back({bx, GridLineKind::Beat, k});
      }
    }
    if (subdivide) {
      for (std::uint32_t j = 1; j < n; ++j) {
        // These steps coincide with beats: of 16, steps 4, 8 and 12 are left out.
        if (j % (n / 4) == 0) continue;
        const double ms = beats.time_at(first_beat + per_bar_beats * j / n);
        const float sx = x_at(ms);
        if (inside(ms, sx)) out.lines.push_back({sx, GridLineKind::Subdivision, k});
      }
    }
  }
  return out;
}

}  // namespace mln::app
