// The RealtimeKit client against a private dbus-daemon and a test service
// that answers on the RealtimeKit names (DBUS_SYSTEM_BUS_ADDRESS points the
// client at the private bus).

#include <dbus/dbus.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/device/realtime_scheduling.hpp"
#include "tests/support/temp_dir.hpp"

// posix_spawnp takes the environment as an argument, and POSIX leaves the declaration of environ
// to the program. The daemon gets the same variables as the test.
extern char** environ;

// The client and the test service are two libdbus connections in one
// process; libdbus's own global and per-connection locks then look like a
// lock-order cycle to TSan. Only reports inside libdbus are silenced.
extern "C" const char* __tsan_default_suppressions() { return "deadlock:libdbus-1.so\n"; }

namespace mln::device {
namespace {

using namespace std::chrono_literals;

// What the test service answers. Type and value are set apart, so a test can send the same number
// under another D-Bus integer type. The defaults offer priority 20 and 200000 µs.
struct ServiceScript {
  int priority_type = DBUS_TYPE_INT32;
  std::int64_t max_priority = 20;
  int rttime_type = DBUS_TYPE_INT64;
  std::int64_t rttime_max = 200000;
  // The D-Bus error name to reply with. Unset means an empty method return, which is a success.
  std::optional<std::string> error_reply{};  // for MakeThreadRealtime
  bool hang = false;                       // never answer MakeThreadRealtime
};

// The arguments of one MakeThreadRealtime call, copied out because the message is unreferenced as
// soon as it has been answered.
struct Recorded {
  std::string method;
  std::uint64_t tid = 0;
  std::uint32_t priority = 0;
};

// Wraps v in a variant, as a Properties.Get reply has to carry it. libdbus reads the value through
// a pointer to exactly the type's width, so each type has its own variable here.
void append_integer(DBusMessage* reply, int type, std::int64_t v) {
  DBusMessageIter iter, variant;
  dbus_message_iter_init_append(reply, &iter);
  // A signature is a string of type codes: for DBUS_TYPE_INT32 this becomes "i".
  const char sig[2] = {static_cast<char>(type), 0};
  dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, sig, &variant);
  dbus_int32_t i32 = static_cast<dbus_int32_t>(v);
  dbus_uint32_t u32 = static_cast<dbus_uint32_t>(v);
  dbus_int64_t i64 = v;
  dbus_uint64_t u64 = static_cast<dbus_uint64_t>(v);
  switch (type) {
    case DBUS_TYPE_INT32: dbus_message_iter_append_basic(&variant, type, &i32); break;
    case DBUS_TYPE_UINT32: dbus_message_iter_append_basic(&variant, type, &u32); break;
    case DBUS_TYPE_INT64: dbus_message_iter_append_basic(&variant, type, &i64); break;
    // Every other type is written as eight unsigned bytes, so DBUS_TYPE_UINT64 is the one that may
    // end up here.
    default: dbus_message_iter_append_basic(&variant, type, &u64); break;
  }
  dbus_message_iter_close_container(&iter, &variant);
}

// Gives each test a running bus, and a service thread if the test calls start_service. That call
// has to come before promote, as the client looks for the RealtimeKit name on the bus.
class PrivateBus : public ::testing::Test {
 protected:
  // libdbus reads DBUS_SYSTEM_BUS_ADDRESS once per process, so every test of
  // a process uses the same socket path, each with a daemon of its own.
  static const std::filesystem::path& bus_dir() {
    // Built on the first call and kept until the process ends, so the path outlives the single
    // tests, unlike dir_.
    static const test::TempDir dir;
    return dir.path();
  }

  // True once a client can connect and register on the private bus.
  bool bus_answers() {
    // The socket file can exist before the daemon serves it, so only a connection that registers
    // counts. It is private so that closing it cannot touch a connection the client shares.
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* c = dbus_connection_open_private(address_.c_str(), &err);
    const bool ok = c != nullptr && dbus_bus_register(c, &err);
    if (c) {
      // libdbus wants a private connection closed before its last reference goes.
      dbus_connection_close(c);
      dbus_connection_unref(c);
    }
    // Probes made before the daemon is up leave an error set, and each holds memory of its own.
    // Freeing an unset one does nothing.
    dbus_error_free(&err);
    return ok;
  }

  void SetUp() override {
    socket_ = bus_dir() / "bus";
    // A file left by the previous test's daemon would make the exists() check below pass too
    // early. Removing a missing file is not an error.
    std::filesystem::remove(socket_);
    const auto config = dir_.path() / "bus.conf";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // daemon reads the file. The policy lets anyone own any name, which the test service needs to
    // take RealtimeKit's.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>system</type>\n  <listen>unix:path="
                          << socket_.string()
                          << "</listen>\n  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
                             "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n"
                             "  </policy>\n</busconfig>\n";
    const std::string config_arg = "--config-file=" + config.string();
    // --nofork keeps the daemon at the pid that was spawned, so TearDown can signal it and wait
    // for it.
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config_arg.c_str()),
                    const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"), nullptr};
    // After a failed spawn the pid is not defined. TearDown runs after a skip as well, so it is
    // set back to 0 to keep kill from getting a stray value.
    if (::posix_spawnp(&daemon_, "dbus-daemon", nullptr, nullptr, argv, environ) != 0) {
      daemon_ = 0;
      GTEST_SKIP() << "dbus-daemon could not be started";
    }
    address_ = "unix:path=" + socket_.string();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    bool ready = false;
    // Up to 500 tries with 10 ms between them, so a daemon that never answers fails the test after
    // 5 s or a little more.
    for (int i = 0; i < 500 && !ready; ++i) {
      ready = std::filesystem::exists(socket_) && bus_answers();
      if (!ready) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(ready) << "the private bus never answered";
  }

  // The service thread goes first, while its bus still lives; it sees stop_ after at most one 10
  // ms wait. waitpid makes sure the daemon is gone before the next test uses the same socket path.
  void TearDown() override {
    stop_ = true;
    if (service_.joinable()) service_.join();
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
  }

  // Starts the test RealtimeKit on the private bus.
  void start_service(ServiceScript script) {
    std::atomic<bool> ready{false};
    // `ready` is a local captured by reference. That holds because start_service waits for it and
    // the thread does not touch it after setting it, so each way out of the setup must set it. The
    // script is copied, since the thread outlives this call.
    service_ = std::thread([this, script, &ready] {
      DBusError err;
      dbus_error_init(&err);
      DBusConnection* c = dbus_connection_open_private(address_.c_str(), &err);
      if (!c || !dbus_bus_register(c, &err) ||
          dbus_bus_request_name(c, "org.freedesktop.RealtimeKit1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &err) !=
              DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        // Stored before ready, so the waiting test thread sees the failure once it stops waiting.
        service_failed_ = true;
        dbus_error_free(&err);
        ready = true;
        return;
      }
      ready = true;
      while (!stop_) {
        // Waits up to 10 ms for traffic, which bounds how late stop_ is noticed. One read can
        // bring several messages, hence the inner loop that empties the queue.
        dbus_connection_read_write(c, 10);
        while (DBusMessage* m = dbus_connection_pop_message(c)) {
          answer(c, m, script);
          dbus_message_unref(m);
        }
      }
      dbus_connection_close(c);
      dbus_connection_unref(c);
    });
    while (!ready) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(service_failed_) << "the test service could not take the RealtimeKit name";
  }

  // Runs on the service thread. Messages other than the two calls, such as the bus's own signals,
  // get no answer.
  void answer(DBusConnection* c, DBusMessage* m, const ServiceScript& script) {
    if (dbus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get")) {
      const char* iface = nullptr;
      const char* prop = nullptr;
      // The strings point into m, so they are not freed and must not be used after it is
      // unreferenced. On a mismatch they stay null, hence the check of prop.
      dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop, DBUS_TYPE_INVALID);
      DBusMessage* reply = dbus_message_new_method_return(m);
      if (prop && std::strcmp(prop, "MaxRealtimePriority") == 0) {
        append_integer(reply, script.priority_type, script.max_priority);
      } else {
        append_integer(reply, script.rttime_type, script.rttime_max);
      }
      dbus_connection_send(c, reply, nullptr);
      dbus_message_unref(reply);
      return;
    }
    if (dbus_message_is_method_call(m, "org.freedesktop.RealtimeKit1", "MakeThreadRealtime")) {
      Recorded r{"MakeThreadRealtime"};
      dbus_uint64_t tid = 0;
      dbus_uint32_t prio = 0;
      dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT64, &tid, DBUS_TYPE_UINT32, &prio, DBUS_TYPE_INVALID);
      r.tid = tid;
      r.priority = prio;
      {
        // Recorded before the reply is sent, so once promote has its answer the test finds the
        // call in calls().
        std::lock_guard lock(mutex_);
        calls_.push_back(r);
      }
      if (script.hang) return;
      DBusMessage* reply = script.error_reply
                               ? dbus_message_new_error(m, script.error_reply->c_str(), "refused by test")
                               : dbus_message_new_method_return(m);
      dbus_connection_send(c, reply, nullptr);
      dbus_message_unref(reply);
    }
  }

  std::vector<Recorded> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  test::TempDir dir_;
  std::filesystem::path socket_;
  std::string address_;
  pid_t daemon_ = 0;
  std::thread service_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> service_failed_{false};
  std::mutex mutex_;
  std::vector<Recorded> calls_;
};

TEST_F(PrivateBus, PromotionAsksRealtimeKitAndSetsTheBudget) {
  start_service({});
  const RtThreadInfo self = *current_rt_thread_info();
  auto promoted = realtime_kit_service()->promote(self, 512, 44100);
  ASSERT_TRUE(promoted) << promoted.error();
  const auto recorded = calls();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].tid, static_cast<std::uint64_t>(self.thread_id));
  // The service would allow 20; the client asks for 10.
  EXPECT_EQ(recorded[0].priority, 10u);
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_RTTIME, &limit), 0);
  // Not one callback's worth (11.6 ms): half of RTTimeUSecMax, so a held-up
  // callback keeps its priority and the guard still acts before SIGKILL.
  EXPECT_EQ(limit.rlim_cur, 100000u);
  // RTTimeUSecMax becomes the hard limit, in microseconds like the soft one.
  EXPECT_EQ(limit.rlim_max, 200000u);
  EXPECT_TRUE(realtime_kit_service()->demote(*promoted));
}

TEST_F(PrivateBus, AnyIntegerTypeIsAcceptedAndTheCapApplies) {
  // Every test offers the same RTTimeUSecMax: without CAP_SYS_RESOURCE a
  // lowered hard limit could not be raised again by the next test.
  start_service({.priority_type = DBUS_TYPE_UINT32, .rttime_type = DBUS_TYPE_UINT64});
  // A long buffer does not matter: the soft limit stays below the hard one.
  auto promoted = realtime_kit_service()->promote(*current_rt_thread_info(), 16384, 44100);
  ASSERT_TRUE(promoted) << promoted.error();
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_RTTIME, &limit), 0);
  // 16384 frames at 44100 Hz last about 371 ms, longer than the hard limit of 200 ms, and still
  // the soft limit is half of 200000.
  EXPECT_EQ(limit.rlim_cur, 100000u);
  EXPECT_EQ(limit.rlim_max, 200000u);
}

TEST_F(PrivateBus, NegativePropertyFailsPromotion) {
  start_service({.rttime_max = -1});
  auto promoted = realtime_kit_service()->promote(*current_rt_thread_info(), 512, 44100);
  ASSERT_FALSE(promoted);
  EXPECT_NE(promoted.error().find("RTTimeUSecMax"), std::string::npos) << promoted.error();
  // The properties are read first, so a bad one ends the promotion before MakeThreadRealtime is
  // sent.
  EXPECT_TRUE(calls().empty());
}

TEST_F(PrivateBus, ErrorReplyFailsPromotion) {
  start_service({.error_reply = "org.freedesktop.DBus.Error.AccessDenied"});
  auto promoted = realtime_kit_service()->promote(*current_rt_thread_info(), 512, 44100);
  ASSERT_FALSE(promoted);
  EXPECT_NE(promoted.error().find("org.freedesktop.DBus.Error.AccessDenied"), std::string::npos) << promoted.error();
}

TEST_F(PrivateBus, HungServiceGivesUpWithinHalfASecondPerCall) {
  start_service({.hang = true});
  const auto start = MonotonicClock::now();
  auto promoted = realtime_kit_service()->promote(*current_rt_thread_info(), 512, 44100);
  const auto took = MonotonicClock::now() - start;
  ASSERT_FALSE(promoted);
  // The lower bound shows that the client waited for a reply instead of failing at once. Only
  // MakeThreadRealtime hangs; the property reads are answered.
  EXPECT_GE(took, 450ms);
  EXPECT_LT(took, 2s);
}

// The bus runs but nobody owns the name, and its configuration names no directory from which a
// service could be started.
TEST_F(PrivateBus, NoServiceOnTheBus) {
  auto promoted = realtime_kit_service()->promote(*current_rt_thread_info(), 512, 44100);
  ASSERT_FALSE(promoted);
}

// No bus at all (as in CI): the worker prints and stores the message and
// keeps the output playing until it is released.
TEST(RealtimeKit, NoBusLeavesAMessageAndPlayGoesOn) {
  test::TempDir dir;
  const std::string address = "unix:path=" + (dir.path() / "absent").string();
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  auto slot = std::make_shared<ClockReportSlot>();
  // The report is filled in by hand, so the worker can go straight to promoting this thread
  // without a clock check.
  slot->report = ThreadInfo{*current_rt_thread_info()};
  auto health = make_output_health(true);
  auto [tx, rx] = make_release_channel();
  std::atomic<bool> done{false};
  testing::internal::CaptureStderr();
  std::thread worker([&, rx = std::move(rx)]() mutable {
    run_realtime_scheduling(rx, RealtimeRequest{slot, 512, 44100}, health, *realtime_kit_service());
    done = true;
  });
  for (int i = 0; i < 300 && !latest_health_message(*health); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(done);
  tx.release();
  // Joined before the capture is read, so that all the worker prints is in it.
  worker.join();
  const std::string err = testing::internal::GetCapturedStderr();
  const auto message = latest_health_message(*health);
  ASSERT_TRUE(message);
  // rfind from position 0 tests for a prefix; what follows is the reason for the failed
  // connection, which the test leaves open.
  EXPECT_EQ(message->rfind("realtime audio scheduling unavailable: could not connect to the system bus: ", 0), 0u)
      << *message;
  EXPECT_EQ(err, "audio-core: " + *message + "\n");
  EXPECT_EQ(health->status.load(), 0);
}

}  // namespace
}  // namespace mln::device
