#pragma once
// The org.freedesktop.portal.FileChooser client over libdbus.

#include <string_view>

#include "app/state/file_dialogs.hpp"

namespace mln::app::detail {

struct PortalOutcome {
  // The portal took the request; its answer (a path or none) is final.
  // False when there is no session bus or no portal to ask.
  bool answered = false;
  FileChoice choice = std::optional<std::filesystem::path>{};
};

// Asks the portal on the session bus (never starting a bus) and waits for
// its Response, or until the portal leaves the bus.
PortalOutcome choose_with_portal(const FileDialogRequest& request, std::string_view parent_window);

}  // namespace mln::app::detail
