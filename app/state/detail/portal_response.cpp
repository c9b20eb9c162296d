/*
 * Turns a Response message into a path: the status code is checked first, then the "uris" strings
 * are collected and the first is converted. Each value's type is checked before it is read,
 * because libdbus does not convert between types and a wrong read would misinterpret the storage.
 */
#include "app/state/detail/portal_response.hpp"

#include <dbus/dbus.h>
#include <fmt/core.h>

#include <string>
#include <vector>

#include "app/state/detail/file_uri.hpp"
#include "core/base/log.hpp"

namespace mln::app::detail {
namespace {

constexpr std::string_view kLogTarget = "file-dialog";

// The "uris" entry of the results dictionary.
std::vector<std::string> response_uris(DBusMessageIter* results) {
  std::vector<std::string> uris;
  if (dbus_message_iter_get_arg_type(results) != DBUS_TYPE_ARRAY) return uris;
  DBusMessageIter dict;
  dbus_message_iter_recurse(results, &dict);
  for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
    DBusMessageIter entry;
    dbus_message_iter_recurse(&dict, &entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    // The advance moves from the key to its value and fails if there is none. A continue here
    // still steps to the next entry, so one odd entry does not hide a later good one.
    if (std::string_view(key) != "uris" || !dbus_message_iter_next(&entry)) continue;
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT) continue;
    DBusMessageIter variant;
    dbus_message_iter_recurse(&entry, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY ||
        dbus_message_iter_get_element_type(&variant) != DBUS_TYPE_STRING) {
      continue;
    }
    DBusMessageIter list;
    dbus_message_iter_recurse(&variant, &list);
    for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING; dbus_message_iter_next(&list)) {
      const char* uri = nullptr;
      dbus_message_iter_get_basic(&list, &uri);
      // Copied, because the pointer refers to memory that belongs to the message.
      uris.emplace_back(uri);
    }
  }
  return uris;
}

}  // namespace

std::optional<std::filesystem::path> read_portal_response(DBusMessage* signal) {
  DBusMessageIter it;
  if (!dbus_message_iter_init(signal, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32) {
    log_warn(kLogTarget, [] { return std::string("the file chooser sent a malformed response"); });
    return std::nullopt;
  }
  dbus_uint32_t code = 2;
  dbus_message_iter_get_basic(&it, &code);
  if (code == 1) return std::nullopt;  // cancelled by the user
  // A user's cancel, code 1, has returned silently above; any other non-zero code, such as 2, is
  // logged.
  if (code != 0) {
    log_warn(kLogTarget, [&] { return fmt::format("the file chooser ended the request (response {})", code); });
    return std::nullopt;
  }
  dbus_message_iter_next(&it);
  const std::vector<std::string> uris = response_uris(&it);
  if (uris.empty()) return std::nullopt;
  // Only the first URI is used, even if the list holds more.
  auto path = path_from_file_uri(uris.front());
  if (!path) {
    log_warn(kLogTarget, [] { return std::string("the file chooser answered with a URI that is not a local file"); });
  }
  return path;
}

}  // namespace mln::app::detail
