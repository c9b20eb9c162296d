/*
 * Starts a dbus-daemon and reports it as running only once a client could register with it. The
 * constructor writes the configuration, spawns the daemon and polls; the destructor ends and reaps
 * it. The folder is a member, so it is removed after the destructor's body, when the daemon has
 * been waited for.
 */
#include "tests/support/private_session_bus.hpp"

#include <dbus/dbus.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace mln::test {
namespace {

bool bus_answers(const std::string& address) {
  DBusError err;
  dbus_error_init(&err);
  // Private, because libdbus does not let a caller close a shared connection.
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &err);
  // Registering needs a reply, so it proves more than an open socket.
  const bool ok = c != nullptr && dbus_bus_register(c, &err);
  if (c) {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
  dbus_error_free(&err);
  return ok;
}

}  // namespace

PrivateSessionBus::PrivateSessionBus() {
  const auto socket = dir_ / "bus";
  const auto config = dir_ / "bus.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // daemon reads it.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
                        << socket.string()
                        << "</listen>\n  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
                           "    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n"
                           "  </policy>\n</busconfig>\n";
  const std::string config_arg = "--config-file=" + config.string();
  // With --nofork the daemon keeps the spawned pid, which the destructor signals.
  char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config_arg.c_str()),
                  const_cast<char*>("--nofork"), const_cast<char*>("--nopidfile"), nullptr};
  if (::posix_spawnp(&daemon_, "dbus-daemon", nullptr, nullptr, argv, environ) != 0) {
    daemon_ = 0;
    return;
  }
  address_ = "unix:path=" + socket.string();
  // At most 500 pauses of 10 ms, about 5 seconds besides the attempts themselves.
  for (int i = 0; i < 500 && !running_; ++i) {
    running_ = std::filesystem::exists(socket) && bus_answers(address_);
    if (!running_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

PrivateSessionBus::~PrivateSessionBus() {
  // A pid of 0 would make kill signal the whole process group.
  if (daemon_ > 0) {
    ::kill(daemon_, SIGTERM);
    ::waitpid(daemon_, nullptr, 0);
  }
}

}  // namespace mln::test
