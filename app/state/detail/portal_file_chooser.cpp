// Index: connection and match rules · the request message · waiting for the
// Response (read in portal_response.cpp).

#include "app/state/detail/portal_file_chooser.hpp"

#include <dbus/dbus.h>
#include <fmt/core.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/state/detail/portal_response.hpp"
#include "core/base/log.hpp"

namespace mln::app::detail {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr std::string_view kLogTarget = "file-dialog";

// Owns a private connection. libdbus requires a private connection to be closed before its last
// reference is dropped, hence the order in the destructor. Copying one would release the same
// connection twice.
struct Connection {
  DBusConnection* c = nullptr;
  ~Connection() {
    if (c) {
      dbus_connection_close(c);
      dbus_connection_unref(c);
    }
  }
};

// Owns one reference to a message and drops it on every way out of a scope, including the early
// returns and continues in the wait loop.
struct Message {
  DBusMessage* m = nullptr;
  ~Message() {
    if (m) dbus_message_unref(m);
  }
};

// Pairs the init and free that libdbus asks for around each error, so a message text held in it is
// released with the scope. Read the text before then.
struct Error {
  DBusError e;
  Error() { dbus_error_init(&e); }
  ~Error() { dbus_error_free(&e); }
  bool set() const { return dbus_error_is_set(&e); }
};

// A handle token unique within this process.
std::string next_handle_token() {
  // The atomic counter keeps tokens distinct when several threads ask at once; process 4321 ends
  // its first two with "4321_1" and "4321_2".
  static std::atomic<unsigned> counter{0};
  return fmt::format("marrowline{}_{}", static_cast<unsigned>(::getpid()), counter.fetch_add(1) + 1);
}

// The request path the portal will use: the sender's unique name without
// the ":" and with "." as "_".
std::string predicted_request_path(std::string_view unique_name, std::string_view token) {
  // A sender ":1.42" becomes "1_42", so the path ends in "/request/1_42/" followed by the token.
  std::string sender(unique_name.starts_with(':') ? unique_name.substr(1) : unique_name);
  for (char& ch : sender) {
    if (ch == '.') ch = '_';
  }
  return fmt::format("{}/request/{}/{}", kPortalPath, sender, token);
}

bool add_match(DBusConnection* c, const std::string& rule) {
  // Passing an error makes libdbus wait for the bus to answer, so a true result means the rule is
  // already in force, not merely sent.
  Error err;
  dbus_bus_add_match(c, rule.c_str(), &err.e);
  return !err.set();
}

std::string response_rule(std::string_view path) {
  return fmt::format("type='signal',interface='{}',member='Response',path='{}'", kRequestInterface, path);
}

// --- the request message ---------------------------------------------------------------

void append_string(DBusMessageIter* it, const std::string& s) {
  const char* p = s.c_str();
  dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

// One filter: (sa(us)), pattern kind 0 being a glob.
void append_filter(DBusMessageIter* it, const FileFilter& filter) {
  // Containers nest strictly: while an inner one is open, only its own iterator may append, and
  // each is closed through the parent that opened it, innermost first.
  DBusMessageIter st, patterns;
  dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &st);
  append_string(&st, filter.name);
  dbus_message_iter_open_container(&st, DBUS_TYPE_ARRAY, "(us)", &patterns);
  for (const std::string& glob : filter_globs(filter)) {
    DBusMessageIter pat;
    dbus_message_iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &pat);
    const dbus_uint32_t glob_kind = 0;
    dbus_message_iter_append_basic(&pat, DBUS_TYPE_UINT32, &glob_kind);
    append_string(&pat, glob);
    dbus_message_iter_close_container(&patterns, &pat);
  }
  dbus_message_iter_close_container(&st, &patterns);
  dbus_message_iter_close_container(it, &st);
}

// Appends one {sv} entry to an open options dictionary: the key, then a variant that fill writes
// through the iterator it is given. What fill appends must match the signature exactly, since the
// variant declares its type before the content exists.
template <class Fill>
void append_option(DBusMessageIter* dict, const char* key, const char* signature, Fill&& fill) {
  DBusMessageIter entry, variant;
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
  fill(&variant);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(dict, &entry);
}

// Builds the OpenFile or SaveFile call with its arguments in the order the interface fixes: parent
// window, title, options. The caller owns the returned message; null means libdbus could not
// allocate it.
DBusMessage* build_request(const FileDialogRequest& request, std::string_view parent, const std::string& token) {
  const bool save = request.kind == FileDialogKind::Save;
  DBusMessage* m =
      dbus_message_new_method_call(kPortalName, kPortalPath, kChooserInterface, save ? "SaveFile" : "OpenFile");
  if (!m) return nullptr;
  DBusMessageIter args, dict;
  dbus_message_iter_init_append(m, &args);
  append_string(&args, std::string(parent));
  append_string(&args, request.title);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
  // The portal uses this token as the last part of the request path, which is what lets the path
  // be predicted before the call is sent.
  append_option(&dict, "handle_token", "s", [&](DBusMessageIter* v) { append_string(v, token); });
  append_option(&dict, "modal", "b", [](DBusMessageIter* v) {
    const dbus_bool_t yes = TRUE;
    dbus_message_iter_append_basic(v, DBUS_TYPE_BOOLEAN, &yes);
  });
  append_option(&dict, "filters", "a(sa(us))", [&](DBusMessageIter* v) {
    DBusMessageIter list;
    dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "(sa(us))", &list);
    append_filter(&list, request.filter);
    dbus_message_iter_close_container(v, &list);
  });
  // Written by the same function as the single list entry above, so the preselected filter is
  // identical to one on offer.
  append_option(&dict, "current_filter", "(sa(us))", [&](DBusMessageIter* v) { append_filter(v, request.filter); });
  // A suggested name goes only with a save request, and an empty one is left out altogether.
  if (save && !request.default_name.empty()) {
    append_option(&dict, "current_name", "s", [&](DBusMessageIter* v) { append_string(v, request.default_name); });
  }
  dbus_message_iter_close_container(&args, &dict);
  return m;
}

// True when the signal says the portal's name has lost its owner.
bool portal_left(DBusMessage* signal) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (!dbus_message_get_args(signal, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner,
                             DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID)) {
    return false;
  }
  // An empty new owner means nobody holds the name any more; a handover to another process carries
  // a non-empty one and returns false.
  return std::string_view(name) == kPortalName && *new_owner == '\0';
}

}  // namespace

// Runs the whole exchange on the calling thread: connect, subscribe, send the request, then block
// until an answer or a loss of the portal or bus. Failures up to the reply return with answered
// false; after that, each exit has answered true, with a choice of no path unless a Response
// supplied one.
PortalOutcome choose_with_portal(const FileDialogRequest& request, std::string_view parent_window) {
  PortalOutcome outcome;
  // Session bus only: never start a bus (autolaunch) just to ask.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') return outcome;
  Connection bus;
  {
    Error err;
    // A private connection has its own message queue, so the loop below cannot take messages meant
    // for other libdbus users in the process. Opening it does not announce it to the bus;
    // registering does, and gives it its unique name.
    bus.c = dbus_connection_open_private(address, &err.e);
    if (!bus.c || !dbus_bus_register(bus.c, &err.e)) return outcome;
  }
  // libdbus can end the whole process when a bus connection drops. With that turned off, a lost
  // bus just ends the wait loop.
  dbus_connection_set_exit_on_disconnect(bus.c, FALSE);

  const std::string token = next_handle_token();
  const char* unique = dbus_bus_get_unique_name(bus.c);
  if (!unique) return outcome;
  std::string request_path = predicted_request_path(unique, token);
  // Subscribed before the call, so a quick Response cannot be missed.
  if (!add_match(bus.c, response_rule(request_path)) ||
      !add_match(bus.c, fmt::format("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                    "member='NameOwnerChanged',arg0='{}'",
                                    kPortalName))) {
    return outcome;
  }

  Message call{build_request(request, parent_window, token)};
  if (!call.m) return outcome;
  Message reply;
  {
    Error err;
    // The reply only says that the request was accepted and gives its path; the user's choice
    // comes later as a signal. Signals that arrive during this block stay queued for the loop
    // below.
    reply.m = dbus_connection_send_with_reply_and_block(bus.c, call.m, DBUS_TIMEOUT_USE_DEFAULT, &err.e);
    if (!reply.m) {
      log_info(kLogTarget, [&] { return fmt::format("no desktop file chooser: {}", err.e.message ? err.e.message : ""); });
      return outcome;
    }
  }
  const char* handle = nullptr;
  if (!dbus_message_get_args(reply.m, nullptr, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID)) {
    return outcome;
  }
  outcome.answered = true;
  // Only the portal that took the request may answer it.
  const std::string portal_sender = dbus_message_get_sender(reply.m) ? dbus_message_get_sender(reply.m) : "";
  if (handle != request_path) {  // older portals choose their own path
    request_path = handle;
    add_match(bus.c, response_rule(request_path));
  }

  // The 200 ms limits one wait for traffic, not the dialog, which may stay open as long as the
  // user likes. The call returns false once the connection is closed, and that ends the loop.
  while (dbus_connection_read_write(bus.c, 200)) {
    while (DBusMessage* raw = dbus_connection_pop_message(bus.c)) {
      Message msg{raw};
      const char* sender = dbus_message_get_sender(raw);
      if (dbus_message_is_signal(raw, kRequestInterface, "Response")) {
        const char* path = dbus_message_get_path(raw);
        // A Response counts only if it names this request's path and comes from the unique name
        // that sent the reply; others are dropped and the wait goes on.
        if (!path || request_path != path || !sender || portal_sender != sender) continue;
        outcome.choice = read_portal_response(raw);
        return outcome;
      }
      // The match rule filters what the bus routes here, but a message can also be addressed
      // straight to this connection, so the sender is checked again.
      if (dbus_message_is_signal(raw, "org.freedesktop.DBus", "NameOwnerChanged") && sender &&
          std::string_view(sender) == "org.freedesktop.DBus" && portal_left(raw)) {
        log_warn(kLogTarget, [] { return std::string("the file chooser left the bus without answering"); });
        return outcome;
      }
    }
  }
  log_warn(kLogTarget, [] { return std::string("the session bus closed while the file chooser was open"); });
  return outcome;
}

}  // namespace mln::app::detail
