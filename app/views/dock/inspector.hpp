#pragma once
// The inspector strip above the timeline: with one note selected its name,
// string, fret, length, velocity and technique with the tools that act on
// it; with several the batch edits; with none an overview of the song. It
// keeps no state: the number fields keep their edit under their ids.

#include <vector>

#include "app/state/frame_view.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

// Below this available width the one-note row uses its short labels.
inline constexpr float kInspectorCompactWidth = 1140.0f;

// The strip's content while the selection is not empty.
void show_selection_inspector(tessel::Region& ui, const FrameView& view, std::vector<AppAction>& actions,
                              const tessel::Theme& theme);
// The strip's content while nothing is selected.
void show_overview_inspector(tessel::Region& ui, const FrameView& view, const tessel::Theme& theme);

}  // namespace mln::app
