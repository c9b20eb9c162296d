#pragma once
// The row of controls under the deck display: transport, the running job
// or the button that starts one, the edit tools, and the view controls at
// the right end. It keeps no state; the export and shortcuts buttons also
// set their dialog flag in the pass copy of the UI state.

#include <vector>

#include "app/state/frame_view.hpp"
#include "app/state/shell_ui_state.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

// Below these bar widths items drop out or shrink.
inline constexpr float kDeckBarNarrow = 1420.0f;
inline constexpr float kDeckBarVeryNarrow = 1190.0f;

// The zoom steps of the zoom buttons, bounded to 1..48.
float deck_zoom_in(float zoom) noexcept;
float deck_zoom_out(float zoom) noexcept;

void show_deck_bar(tessel::Region& ui, const FrameView& view, std::vector<AppAction>& actions,
                   ShellUiState& ui_state);

}  // namespace mln::app
