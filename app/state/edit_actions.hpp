#pragma once
// The note edits (SetTuning through Redo) with their undo snapshots.

#include <string_view>

#include "app/state/actions/app_action.hpp"

namespace mln::app {

struct EditorApp;

// Applies one edit variant; any other variant does nothing. Never fails.
// UI thread, from the dispatcher only.
void apply_edit_action(EditorApp& app, const AppAction& action);

// Before every undoable edit of the user's: clears the quantize stash,
// records the notes, selection and tuning under `label` (at most 128 kept,
// redo emptied), marks the synth track for rendering again and the notes as
// edited (a new transcription then asks before replacing them).
void push_undo_snapshot(EditorApp& app, std::string_view label);

}  // namespace mln::app
