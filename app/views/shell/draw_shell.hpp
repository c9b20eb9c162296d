#pragma once
// The whole window for one UI pass, in a fixed order: title and menu bar,
// status bar, workbench, window hairline and edge resizing, modals, toasts.
// Later items lie above earlier ones, and their actions come later in the
// list.

#include <vector>

#include "app/state/actions/app_action.hpp"
#include "app/state/frame_view.hpp"
#include "app/state/shell_ui_state.hpp"
#include "kit/tessel/ui/context.hpp"

namespace mln::app {

std::vector<AppAction> draw_shell(tessel::Context& ctx, const FrameView& view, ShellUiState& state);

}  // namespace mln::app
