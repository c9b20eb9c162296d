#pragma once
// The zenity fallback of the file dialogs, for desktops without the portal.

#include <optional>
#include <string>
#include <vector>

#include "app/state/file_dialogs.hpp"

namespace mln::app::detail {

// The argument vector, program name first; it is never given to a shell.
std::vector<std::string> zenity_arguments(const FileDialogRequest& request);

// Runs zenity from PATH and waits for it: exit 0 gives the printed path,
// exit 1 a cancel. None when zenity cannot be started.
std::optional<FileChoice> choose_with_zenity(const FileDialogRequest& request);

// What zenity's end means: its wait status and what it printed (`overflow`:
// more than a path could be, the rest unread).
FileChoice zenity_answer(int wait_status, std::string output, bool overflow);

}  // namespace mln::app::detail
