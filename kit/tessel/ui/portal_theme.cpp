/*
 * Asks the desktop portal over D-Bus whether the user prefers a dark or light theme. The query
 * runs once per process and its answer is cached, so later calls neither block nor notice a
 * changed preference. Any failure along the way yields an empty result, which is cached too.
 */
#include <dbus/dbus.h>

#include <cstdlib>
#include <mutex>

#include "kit/tessel/ui/window.hpp"

namespace tessel {
namespace {

// org.freedesktop.appearance color-scheme: 1 prefers dark, 2 light, 0 none.
std::optional<ThemeMode> query_portal() {
  // Session bus only: never start a bus (autolaunch) just to ask.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return std::nullopt;
  DBusError err;
  dbus_error_init(&err);
  // A private connection belongs to this function, so it may be closed below; libdbus forbids
  // closing a shared one.
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
  if (!bus) {
    dbus_error_free(&err);
    return std::nullopt;
  }
  // By default libdbus ends the process when a bus connection obtained this way drops.
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  std::optional<ThemeMode> mode;
  DBusMessage* msg = dbus_message_new_method_call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                  "org.freedesktop.portal.Settings", "Read");
  const char* ns = "org.freedesktop.appearance";
  const char* key = "color-scheme";
  if (msg && dbus_message_append_args(msg, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID)) {
    // Blocks the caller for at most 300 ms; a timeout or an error reply gives null.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, msg, 300, &err);
    if (reply) {
      // The value comes as a variant, wrapped in another variant by older portals.
      DBusMessageIter it;
      if (dbus_message_iter_init(reply, &it)) {
        DBusMessageIter cur = it;
        // Unwraps up to three variants: a uint32 1 inside two of them takes two rounds and gives
        // Dark. A value of another type, or a number other than 1 or 2, leaves the mode empty.
        for (int depth = 0; depth < 3 && dbus_message_iter_get_arg_type(&cur) == DBUS_TYPE_VARIANT; ++depth) {
          DBusMessageIter inner;
          dbus_message_iter_recurse(&cur, &inner);
          cur = inner;
        }
        if (dbus_message_iter_get_arg_type(&cur) == DBUS_TYPE_UINT32) {
          dbus_uint32_t v = 0;
          dbus_message_iter_get_basic(&cur, &v);
          if (v == 1) mode = ThemeMode::Dark;
          if (v == 2) mode = ThemeMode::Light;
        }
      }
      dbus_message_unref(reply);
    }
  }
  if (msg) dbus_message_unref(msg);
  dbus_error_free(&err);
  // libdbus requires a private connection to be closed before its last reference is dropped.
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return mode;
}

}  // namespace

std::optional<ThemeMode> read_portal_color_scheme() {
  static std::once_flag once;
  static std::optional<ThemeMode> mode;
  std::call_once(once, [] { mode = query_portal(); });
  return mode;
}

}  // namespace tessel
