/*
 * Answers two yes-or-no questions about the shell's UI state, whether a dialog or question is up
 * and whether both pointer surfaces are at rest, by reading only the copy passed in.
 */
#include "app/state/shell_ui_state.hpp"

namespace mln::app {

bool dialog_open(const ShellUiState& state) noexcept {
  return state.startup_open || state.settings_open || state.about_open || state.export_open || state.shortcuts_open ||
         state.pending_confirm != ConfirmKind::None;
}

bool pointer_gestures_idle(const ShellUiState& state) noexcept {
  // A nonzero armed press already counts as busy, even while its gesture variant still holds
  // DragNone or Idle.
  return std::holds_alternative<timeline_drag::DragNone>(state.timeline_drag) &&
         std::holds_alternative<roll_drag::Idle>(state.roll_gesture) && state.timeline_press.armed == 0 &&
         state.roll_press.armed == 0;
}

}  // namespace mln::app
