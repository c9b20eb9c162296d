#pragma once
// Reading the file chooser portal's Response signal, apart from the bus so
// it can be checked over any message a peer might send.

#include <filesystem>
#include <optional>

struct DBusMessage;

namespace mln::app::detail {

// The chosen path of a Response (u response, a{sv} results): none for a
// cancel, a request the portal ended, a malformed body, no "uris" or a URI
// that is not a local file.
std::optional<std::filesystem::path> read_portal_response(DBusMessage* signal);

}  // namespace mln::app::detail
