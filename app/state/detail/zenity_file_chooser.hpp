#pragma once
// The zenity fallback of the file dialogs, for desktops without the portal.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/file_dialogs.hpp"

namespace mln::app::detail {

// The argument vector, program name first; it is never given to a shell.
// With `attach_to` (an X window id) the dialog is modal over that window.
std::vector<std::string> zenity_arguments(const FileDialogRequest& request,
                                          std::optional<unsigned long> attach_to = std::nullopt);

// The X window id of a "x11:{hex XID}" parent handle; none for any other.
std::optional<unsigned long> x11_window_id(std::string_view parent_window);

// Runs zenity from PATH and waits for it: exit 0 gives the printed path,
// exit 1 a cancel. None when zenity cannot be started. The dialog is
// attached to `parent_window` when that is an X window and the installed
// zenity can attach.
std::optional<FileChoice> choose_with_zenity(const FileDialogRequest& request, std::string_view parent_window = {});

// What zenity's end means: its wait status and what it printed (`overflow`:
// more than a path could be, the rest unread).
FileChoice zenity_answer(int wait_status, std::string output, bool overflow);

}  // namespace mln::app::detail
