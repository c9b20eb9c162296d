#pragma once
// The note edits (SetTuning through Redo) with their undo snapshots.

#include "app/state/actions/app_action.hpp"

namespace mln::app {

struct EditorApp;

// Applies one edit variant; any other variant does nothing. Never fails.
void apply_edit_action(EditorApp& app, const AppAction& action);

}  // namespace mln::app
