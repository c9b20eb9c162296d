#pragma once
// The modal host: every open dialog of the main window, once per pass and
// in a fixed order (startup, export, settings, shortcuts, about, the
// unsaved-changes question), each later one over the earlier ones. It
// keeps no state: it reads the frame's view, closes dialogs in the pass
// copy of the UI state at once (so a later step of the same pass sees it)
// and pushes the actions that close them in the incoming copy.

#include <vector>

#include "app/state/actions/app_action.hpp"
#include "app/state/frame_view.hpp"
#include "app/state/shell_ui_state.hpp"
#include "kit/tessel/dialogs/decision.hpp"
#include "kit/tessel/ui/context.hpp"

namespace mln::app {

void show_modals(tessel::Context& ctx, const FrameView& view, ShellUiState& state, std::vector<AppAction>& actions);

// The kit's question for a pending confirmation; none for ConfirmKind::None.
std::optional<tessel::DecisionKindTag> decision_kind_for(ConfirmKind kind) noexcept;

// Applies the answer to the pending question: clears it and pushes the
// confirming action on discard, CancelConfirm on cancel or save (save is
// never offered), nothing while pending.
void settle_confirm(tessel::DecisionOutcome outcome, ShellUiState& state, std::vector<AppAction>& actions);

}  // namespace mln::app
