#pragma once
// The workbench: deck display and deck bar on top, then the timeline pane
// over the roll-and-mixer area in a vertical split. The two divider
// positions live in ShellUiState; everything else leaves as actions.

#include <vector>

#include "app/state/frame_view.hpp"
#include "app/state/shell_ui_state.hpp"
#include "kit/tessel/components/split_pane.hpp"

namespace mln::app {

// The vertical split's usable height for an available height.
float workbench_usable_height(float available_height) noexcept;
// The timeline/lower-area split for usable height `usable`.
tessel::SplitPaneConfig timeline_split_config(float usable) noexcept;
// The timeline pane's height this pass from the stored fraction.
float timeline_height_for(float fraction, float usable) noexcept;
// The fraction stored back for a timeline height.
float timeline_fraction_for(float height, float usable) noexcept;
// The roll/mixer split (mixer first, on the right) for the area's width.
tessel::SplitPaneConfig roll_mixer_split_config(float available_width) noexcept;
// Below this width the lower area shows the piano roll alone.
inline constexpr float kMixerMinAreaWidth = 680.0f;

void show_workbench(tessel::Region& ui, const FrameView& view, std::vector<AppAction>& actions,
                    ShellUiState& ui_state, const tessel::Theme& theme);
void show_timeline_pane(tessel::Region& ui, const FrameView& view, std::vector<AppAction>& actions,
                        ShellUiState& ui_state, const tessel::Theme& theme);
void show_roll_mixer(tessel::Region& ui, const FrameView& view, ShellUiState& ui_state,
                     std::vector<AppAction>& actions);

}  // namespace mln::app
