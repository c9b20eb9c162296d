#pragma once
// The export dialog: five formats of the session, each a row with its own
// Export button. It only chooses: a click pushes Export with the row's kind
// and the host closes the dialog; the file dialog and the job come later,
// from the Export command.

#include <vector>

#include "app/state/actions/app_action.hpp"
#include "app/state/frame_view.hpp"
#include "app/state/shell_ui_state.hpp"
#include "kit/tessel/components/modal.hpp"
#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/ui/context.hpp"

namespace mln::app {

tessel::ModalSpec export_modal_spec(const tessel::Catalog& texts);

// The card of format rows. The two WAV rows can only be chosen once both
// separated stems exist; `chosen` is set by any click on an enabled button.
void export_dialog_body(tessel::Region& ui, const tessel::Catalog& texts, bool& chosen,
                        std::vector<AppAction>& actions, bool stems_available);
// The ghost Close button; a click sets `footer_closed`.
void export_dialog_footer(tessel::Region& ui, const tessel::Catalog& texts, bool& footer_closed);

// The dialog while `export_open`: a choice, the footer's Close or the
// modal's own close (Escape, scrim, header) clears the flag in `state` and
// pushes ShowExport(false), after any Export the body pushed.
void show_export_dialog(tessel::Context& ctx, const FrameView& view, ShellUiState& state,
                        std::vector<AppAction>& actions);

}  // namespace mln::app
