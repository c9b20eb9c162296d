// Fuzz target of the file chooser portal's Response: any wire message a peer
// could send, read as a Response body.
#include <dbus/dbus.h>

#include <cstddef>
#include <cstdint>

#include "app/state/detail/portal_response.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* message = dbus_message_demarshal(reinterpret_cast<const char*>(data), static_cast<int>(size), &error);
  dbus_error_free(&error);
  if (!message) return 0;
  (void)mln::app::detail::read_portal_response(message);
  dbus_message_unref(message);
  return 0;
}
