#pragma once
// What the user sees of the updater: the software-update row of the Help
// menu and the modal dialog with one body per phase. The dialog draws from
// a snapshot of the controller's phase and never changes the controller:
// every wish leaves as an UpdateDialogAction that the controller applies
// after the dialog returns. UI thread only.

#include <string_view>

#include "kit/tessel/components/progress_bar.hpp"
#include "kit/update/update_controller.hpp"

namespace mln::update {

// One pass of the dialog; the program's controller shows it while its
// dialog is open.
UpdateDialogResponse show_update_dialog(tessel::Context& ctx, const UpdateDialogInput& input);

// The Help menu's row: nothing before the controller exists; a click or a
// keyboard activation opens the dialog, closes the menu and returns true.
bool update_menu_row(tessel::Region& region);

// A thin determinate bar: no label or detail, 6 px, accent, not busy.
tessel::ProgressConfig progress_bar_new(std::string_view id_text, float fraction);

}  // namespace mln::update
