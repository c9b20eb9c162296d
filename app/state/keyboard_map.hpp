#pragma once
// The editor's keys, read once per frame in the first UI pass.

#include <vector>

#include "app/state/actions/app_action.hpp"
#include "app/state/shell_ui_state.hpp"
#include "kit/tessel/ui/context.hpp"

namespace mln::app {

struct EditorApp;

// The actions of this frame's key presses, in order.
std::vector<AppAction> handle_editor_keys(tessel::Context& ctx, const EditorApp& app, ShellUiState& state);

}  // namespace mln::app
