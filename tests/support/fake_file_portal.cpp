/*
 * Plays the desktop file portal on a D-Bus bus given by address, from a thread that owns its own
 * connection. The constructor starts the thread and waits until it has claimed the portal's name
 * or failed. The thread then reads each file chooser call into a record, replies with a request
 * path and sends the prepared answer as a Response signal on that path. The records are shared
 * with the test under a mutex, and the destructor stops and joins the thread.
 */
#include "tests/support/fake_file_portal.hpp"

#include <dbus/dbus.h>

#include <future>
#include <string_view>

namespace mln::test {
namespace {

// Opens a private connection, so each caller gets its own unique bus name and may close it, which
// a shared connection does not allow. Returns null when opening or registering fails.
DBusConnection* connect(const std::string& address) {
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &err);
  if (c && !dbus_bus_register(c, &err)) {
    dbus_connection_close(c);
    dbus_connection_unref(c);
    c = nullptr;
  }
  dbus_error_free(&err);
  // Registering on a bus makes libdbus end the process when the connection drops, so this must
  // come after it to keep the test program alive.
  if (c) dbus_connection_set_exit_on_disconnect(c, FALSE);
  return c;
}

void disconnect(DBusConnection* c) {
  // Closing discards unsent messages, so they are flushed first.
  dbus_connection_flush(c);
  dbus_connection_close(c);
  dbus_connection_unref(c);
}

// Gives an empty string for an argument of another type. The text belongs to the message, so it is
// copied before the message can be released.
std::string get_string(DBusMessageIter* it) {
  const char* s = "";
  if (dbus_message_iter_get_arg_type(it) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(it, &s);
  return s;
}

// (sa(us)): the filter's name and its patterns.
void read_filter(DBusMessageIter* st_it, FakePortalCall& call) {
  DBusMessageIter st;
  dbus_message_iter_recurse(st_it, &st);
  call.filter_name = get_string(&st);
  dbus_message_iter_next(&st);
  DBusMessageIter pats;
  dbus_message_iter_recurse(&st, &pats);
  for (; dbus_message_iter_get_arg_type(&pats) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&pats)) {
    DBusMessageIter pat;
    dbus_message_iter_recurse(&pats, &pat);
    // Each pattern is a number and then a string; this steps over the number.
    dbus_message_iter_next(&pat);
    call.globs.push_back(get_string(&pat));
  }
}

// The arguments are read in order: parent window, title, then a dictionary of options whose values
// are wrapped in variants. Options with other keys are skipped.
FakePortalCall read_call(DBusMessage* m) {
  FakePortalCall call;
  call.method = dbus_message_get_member(m);
  DBusMessageIter it;
  dbus_message_iter_init(m, &it);
  call.parent_window = get_string(&it);
  dbus_message_iter_next(&it);
  call.title = get_string(&it);
  dbus_message_iter_next(&it);
  DBusMessageIter dict;
  dbus_message_iter_recurse(&it, &dict);
  bool first_filter_read = false;
  for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict)) {
    DBusMessageIter entry, value;
    dbus_message_iter_recurse(&dict, &entry);
    const std::string key = get_string(&entry);
    dbus_message_iter_next(&entry);
    dbus_message_iter_recurse(&entry, &value);
    if (key == "handle_token") call.handle_token = get_string(&value);
    if (key == "current_name") call.current_name = get_string(&value);
    if (key == "modal" && dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_BOOLEAN) {
      dbus_bool_t b = FALSE;
      dbus_message_iter_get_basic(&value, &b);
      call.modal = b != FALSE;
    }
    // Only the first filter in the list is recorded.
    if (key == "filters" && !first_filter_read) {
      DBusMessageIter list;
      dbus_message_iter_recurse(&value, &list);
      if (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT) {
        read_filter(&list, call);
        first_filter_read = true;
      }
    }
  }
  return call;
}

void send_response(DBusConnection* c, const std::string& path, std::uint32_t code,
                   const std::vector<std::string>& uris) {
  DBusMessage* sig = dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
  DBusMessageIter it, dict, entry, variant, list;
  dbus_message_iter_init_append(sig, &it);
  dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &code);
  // The signal carries a code and a dictionary with the single key "uris". The key is present even
  // when the list is empty, as for a cancelled dialog.
  dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
  dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  const char* key = "uris";
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
  dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &list);
  for (const std::string& u : uris) {
    const char* p = u.c_str();
    dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &p);
  }
  // Containers must be closed in the reverse of the order they were opened.
  dbus_message_iter_close_container(&variant, &list);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(&dict, &entry);
  dbus_message_iter_close_container(&it, &dict);
  dbus_connection_send(c, sig, nullptr);
  dbus_connection_flush(c);
  dbus_message_unref(sig);
}

}  // namespace

FakeFilePortal::FakeFilePortal(std::string bus_address, FakePortalAnswer answer)
    : address_(std::move(bus_address)), answer_(std::move(answer)) {
  std::promise<bool> started;
  auto started_future = started.get_future();
  thread_ = std::thread([this, &started] {
    DBusConnection* c = connect(address_);
    DBusError err;
    dbus_error_init(&err);
    // With DO_NOT_QUEUE the request fails at once if another connection owns the name, instead of
    // waiting in line for it.
    const bool owned = c && dbus_bus_request_name(c, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                                  &err) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
    dbus_error_free(&err);
    started.set_value(owned);
    if (!owned) {
      if (c) disconnect(c);
      return;
    }
    bool leave = false;
    // The wait of at most 20 ms lets the thread notice stop_ without traffic on the bus. The call
    // returns false once the connection is lost, which also ends the loop.
    while (!stop_ && !leave && dbus_connection_read_write(c, 20)) {
      while (DBusMessage* m = dbus_connection_pop_message(c)) {
        if (dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile") ||
            dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "SaveFile")) {
          FakePortalCall call = read_call(m);
          std::string sender = dbus_message_get_sender(m);
          // Builds the request path from the caller's unique name and its token, so the caller can
          // know it beforehand: sender ":1.42" with token "t" ends in "/1_42/t".
          sender.erase(0, 1);
          for (char& ch : sender) {
            if (ch == '.') ch = '_';
          }
          const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + call.handle_token;
          {
            std::lock_guard lock(mutex_);
            // The call is recorded before the reply is sent, so a client that has its reply will
            // find it in calls(). The path is built earlier because the move empties the record.
            calls_.push_back(std::move(call));
          }
          DBusMessage* reply = dbus_message_new_method_return(m);
          const char* p = path.c_str();
          dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &p, DBUS_TYPE_INVALID);
          dbus_connection_send(c, reply, nullptr);
          dbus_connection_flush(c);
          dbus_message_unref(reply);
          // The caller has its request path but gets no Response; the thread leaves the loop and
          // drops off the bus.
          if (answer_.kind == FakePortalAnswer::Kind::LeaveBus) {
            leave = true;
          } else {
            if (answer_.forged_uri) {
              // A second connection has a different unique name, so this Response reports success
              // on the right path but from a sender that is not the portal. It is sent before the
              // real one.
              if (DBusConnection* forger = connect(address_)) {
                send_response(forger, path, 0, {*answer_.forged_uri});
                disconnect(forger);
              }
            }
            send_response(c, path, answer_.response, answer_.uris);
          }
        } else if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
          // Answering other calls with an error saves their callers from waiting for a timeout.
          // Messages that are not method calls are dropped.
          DBusMessage* e = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "not served by the test portal");
          dbus_connection_send(c, e, nullptr);
          dbus_message_unref(e);
        }
        dbus_message_unref(m);
      }
    }
    disconnect(c);
  });
  // Waiting here keeps the local promise alive for the thread, and lets a test call the portal as
  // soon as the constructor returns with ready_ true.
  ready_ = started_future.get();
}

FakeFilePortal::~FakeFilePortal() {
  // The flag must be set before the join, or the thread would keep serving and the join would not
  // return.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<FakePortalCall> FakeFilePortal::calls() const {
  // Returns a copy made under the lock, since the thread may be adding a call at the same time.
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace mln::test
