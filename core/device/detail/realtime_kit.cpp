// The RealtimeKit client: a private connection to the system bus per
// promotion, two property reads, RLIMIT_RTTIME, and one promotion call.
// Demotion needs no bus: the process may always lower its own threads.

#include <dbus/dbus.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "core/device/detail/budgeted_service.hpp"
#include "core/device/detail/rt_budget_guard.hpp"
#include "core/device/realtime_scheduling.hpp"

namespace mln::device {

namespace {

// The bus name and the interface share the same text, but libdbus takes them as separate
// arguments: one picks the peer, the other the method's interface.
constexpr const char* rtkit_service = "org.freedesktop.RealtimeKit1";
constexpr const char* rtkit_object = "/org/freedesktop/RealtimeKit1";
constexpr const char* rtkit_interface = "org.freedesktop.RealtimeKit1";

// libdbus requires an error to be initialised before use and freed afterwards, because a set error
// owns its strings. Copying is deleted so that those strings are not freed twice.
struct DbusError {
  DBusError error;
  DbusError() { dbus_error_init(&error); }
  ~DbusError() { dbus_error_free(&error); }
  DbusError(const DbusError&) = delete;
  DbusError& operator=(const DbusError&) = delete;
  // Builds an independent string, so the result outlives the error. An unset error gives "no
  // reply".
  std::string text() const {
    if (!dbus_error_is_set(&error)) return "no reply";
    return fmt::format("{}: {}", error.name ? error.name : "error", error.message ? error.message : "");
  }
};

// A private connection must be closed before its last reference is dropped. A shared libdbus
// connection must not be closed this way, so use this deleter only with dbus_bus_get_private.
struct ConnectionCloser {
  void operator()(DBusConnection* c) const noexcept {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
  void operator()(DBusMessage* m) const noexcept { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Takes ownership of the request and blocks for up to realtime_reply_timeout_ms. A null request is
// reported as out of memory, and a successful result holds a non-null reply.
std::expected<Message, std::string> call(DBusConnection* connection, Message request) {
  if (!request) return std::unexpected(std::string("out of memory"));
  DbusError err;
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, request.get(),
                                                                 realtime_reply_timeout_ms, &err.error);
  if (!reply) return std::unexpected(err.text());
  // Owned before the type check, so that the error return below also releases the reply.
  Message owned(reply);
  if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
    const char* name = dbus_message_get_error_name(reply);
    return std::unexpected(fmt::format("{}", name ? name : "error reply"));
  }
  return owned;
}

// Any integer type is accepted; negative values are refused.
std::expected<std::uint64_t, std::string> read_integer_property(DBusConnection* connection, const char* property) {
  Message request(dbus_message_new_method_call(rtkit_service, rtkit_object, "org.freedesktop.DBus.Properties",
                                               "Get"));
  if (!request) return std::unexpected(std::string("out of memory"));
  // libdbus reads a string argument through the address of a char pointer, so the constant needs a
  // variable of its own.
  const char* interface = rtkit_interface;
  if (!dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                DBUS_TYPE_INVALID)) {
    return std::unexpected(std::string("out of memory"));
  }
  auto reply = call(connection, std::move(request));
  if (!reply) return std::unexpected(reply.error());
  DBusMessageIter iter;
  if (!dbus_message_iter_init(reply->get(), &iter)) {
    return std::unexpected(fmt::format("property {} has no value", property));
  }
  // Properties.Get wraps its result in a variant, which has to be entered before the integer can
  // be read. A bare integer is read from the outer iterator instead.
  DBusMessageIter value = iter;
  if (dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) dbus_message_iter_recurse(&iter, &value);
  const int type = dbus_message_iter_get_arg_type(&value);
  // Two holders are needed because a large UINT64 does not fit in int64_t; is_signed tells which
  // one was filled.
  std::int64_t signed_value = 0;
  std::uint64_t unsigned_value = 0;
  bool is_signed = true;
  switch (type) {
    // dbus_message_iter_get_basic writes as many bytes as the wire type has, so each case reads
    // into a variable of exactly that width before widening it.
    case DBUS_TYPE_BYTE: { std::uint8_t v; dbus_message_iter_get_basic(&value, &v); unsigned_value = v; is_signed = false; break; }
    case DBUS_TYPE_INT16: { dbus_int16_t v; dbus_message_iter_get_basic(&value, &v); signed_value = v; break; }
    case DBUS_TYPE_UINT16: { dbus_uint16_t v; dbus_message_iter_get_basic(&value, &v); unsigned_value = v; is_signed = false; break; }
    case DBUS_TYPE_INT32: { dbus_int32_t v; dbus_message_iter_get_basic(&value, &v); signed_value = v; break; }
    case DBUS_TYPE_UINT32: { dbus_uint32_t v; dbus_message_iter_get_basic(&value, &v); unsigned_value = v; is_signed = false; break; }
    case DBUS_TYPE_INT64: { dbus_int64_t v; dbus_message_iter_get_basic(&value, &v); signed_value = v; break; }
    case DBUS_TYPE_UINT64: { dbus_uint64_t v; dbus_message_iter_get_basic(&value, &v); unsigned_value = v; is_signed = false; break; }
    default: return std::unexpected(fmt::format("property {} is not an integer", property));
  }
  if (!is_signed) return unsigned_value;
  // Checked before the cast, which would wrap: -1 would become 18446744073709551615 and pass for a
  // huge limit.
  if (signed_value < 0) return std::unexpected(fmt::format("property {} is negative", property));
  return static_cast<std::uint64_t>(signed_value);
}

// Within the calling process the thread id and priority are enough. For a thread of another
// process the WithPID method is chosen, and the process id goes first.
std::expected<void, std::string> make_thread_realtime(DBusConnection* connection, const RtThreadInfo& thread) {
  const bool own_process = thread.process_id == ::getpid();
  Message request(dbus_message_new_method_call(rtkit_service, rtkit_object, rtkit_interface,
                                               own_process ? "MakeThreadRealtime" : "MakeThreadRealtimeWithPID"));
  if (!request) return std::unexpected(std::string("out of memory"));
  // The variadic append reads each value through a pointer according to its type code, so these
  // widths must match the UINT64 and UINT32 codes below.
  const dbus_uint64_t pid = static_cast<dbus_uint64_t>(thread.process_id);
  const dbus_uint64_t tid = static_cast<dbus_uint64_t>(thread.thread_id);
  const dbus_uint32_t priority = realtime_priority;
  const bool appended =
      own_process ? dbus_message_append_args(request.get(), DBUS_TYPE_UINT64, &tid, DBUS_TYPE_UINT32, &priority,
                                             DBUS_TYPE_INVALID)
                  : dbus_message_append_args(request.get(), DBUS_TYPE_UINT64, &pid, DBUS_TYPE_UINT64, &tid,
                                             DBUS_TYPE_UINT32, &priority, DBUS_TYPE_INVALID);
  if (!appended) return std::unexpected(std::string("out of memory"));
  auto reply = call(connection, std::move(request));
  if (!reply) return std::unexpected(reply.error());
  return {};
}

// Only promotion is specific to the bus. The inherited demote and budget_exceeded work from the
// slot and overrun count that promote stores in its result.
class RealtimeKitService final : public detail::BudgetedRealtimeService {
 public:
  std::expected<PromotedThread, std::string> promote(const RtThreadInfo& thread, std::uint32_t,
                                                     std::uint32_t) override {
    DbusError err;
    // Being private, this connection can be closed on every return path without disturbing other
    // users of the system bus in the process.
    Connection connection(dbus_bus_get_private(DBUS_BUS_SYSTEM, &err.error));
    if (!connection) return std::unexpected(fmt::format("could not connect to the system bus: {}", err.text()));
    // libdbus makes bus connections end the process on disconnect by default; without this line,
    // losing the bus would exit the program.
    dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);

    // Both properties are read before any process state changes, so a missing service or an
    // unreadable property leaves the limits and the handler as they were.
    auto max_priority = read_integer_property(connection.get(), "MaxRealtimePriority");
    if (!max_priority) return std::unexpected(max_priority.error());
    auto max_rttime = read_integer_property(connection.get(), "RTTimeUSecMax");
    if (!max_rttime) return std::unexpected(max_rttime.error());

    // The service refuses a hard limit above its RTTimeUSecMax.
    const RtTimeBudget budget = realtime_rttime_budget(*max_rttime);
    struct rlimit limit {};
    // The kernel sends SIGXCPU at the soft limit and SIGKILL at the hard one. The limit belongs to
    // the whole process, not just to this thread.
    limit.rlim_cur = static_cast<rlim_t>(budget.soft_us);
    limit.rlim_max = static_cast<rlim_t>(budget.hard_us);
    if (::setrlimit(RLIMIT_RTTIME, &limit) != 0) {
      return std::unexpected(fmt::format("could not set RLIMIT_RTTIME: {}", std::strerror(errno)));
    }
    // Handler, slot and overrun count come before the promotion call, since the thread can run
    // into the budget as soon as it is real-time.
    detail::install_rt_budget_handler();
    // When no slot is free, budget_slot is -1 and an overrun shows only in the shared count: with
    // 2 stored here, a later count of 3 makes budget_exceeded true.
    PromotedThread promoted{thread, detail::register_promoted_thread(thread.thread_id),
                            detail::unattributed_overruns()};
    // A refused promotion gives the slot back, as the table is small; the lowered limit and the
    // handler stay in place.
    if (auto done = make_thread_realtime(connection.get(), thread); !done) {
      detail::unregister_promoted_thread(promoted.budget_slot);
      return std::unexpected(done.error());
    }
    return promoted;
  }

};

}  // namespace

std::shared_ptr<RealtimeService> realtime_kit_service() {
  static const std::shared_ptr<RealtimeService> service = std::make_shared<RealtimeKitService>();
  return service;
}

}  // namespace mln::device
