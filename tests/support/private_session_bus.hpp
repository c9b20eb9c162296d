#pragma once
// A dbus-daemon of the session type on a socket in a fresh folder, for
// tests of D-Bus clients. Killed and reaped when the object goes.

#include <string>
#include <sys/types.h>

#include "tests/support/temp_dir.hpp"

namespace mln::test {

class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // False when dbus-daemon could not be started or never answered.
  bool running() const noexcept { return running_; }
  // "unix:path=…", for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const noexcept { return address_; }

 private:
  TempDir dir_;
  std::string address_;
  pid_t daemon_ = 0;
  bool running_ = false;
};

}  // namespace mln::test
