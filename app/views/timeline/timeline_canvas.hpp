#pragma once
// The timeline canvas: bar ruler, waveform, chords, one lane per string
// with the notes, the navigator, and the gutter naming them.

#include <vector>

#include "app/state/frame_view.hpp"
#include "app/state/shell_ui_state.hpp"
#include "app/views/timeline/time_grid.hpp"
#include "app/views/timeline/timeline_layout.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

void show_timeline_canvas(tessel::Region& ui, const FrameView& view, ShellUiState& ui_state,
                          std::vector<AppAction>& actions, float height);

// Everything the canvas paints, in order; only for a visible canvas.
void paint_timeline(tessel::Region& ui, const TimelineLayout& layout, const FrameView& view,
                    const ShellUiState& ui_state, const tessel::Theme& theme);

// This frame's wheel input on a hovered canvas, first pass only.
ZoomScroll canvas_wheel_input(const tessel::Region& ui, const tessel::Response& response, bool first_pass);
// The frame's zoom and scroll input read from the kit's raw events.
ZoomScroll timeline_zoom_scroll_input(const tessel::Region& ui, float line_height, const tessel::Response& response);

// The bar, beat and grid lines of the view, at least 2 px apart.
std::vector<GridLine> timeline_grid_lines(const TimelineLayout& layout, const domain::SessionDocument& document);

std::string_view string_badge_name(domain::Tuning tuning, std::uint64_t string) noexcept;

void paint_playhead(const tessel::Painter& painter, const TimelineLayout& layout,
                    const domain::SessionDocument& document, const tessel::Theme& theme);

}  // namespace mln::app
