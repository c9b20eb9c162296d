#pragma once
// SIGTERM and SIGHUP as a request to quit: a logout, a session manager,
// `kill` or the closing of the terminal that started the program ends it the
// way Ctrl+Q does, whatever it is doing, and without the unsaved-changes
// question nobody is there to answer. A SIGHUP ignored at start (nohup)
// stays ignored.
//
// The handler only stores a lock-free flag and writes one byte to a pipe,
// both async-signal-safe; a thread of the watch's own reads the pipe and
// asks the window for a frame, so a loop asleep in its event wait sees the
// flag at once. The handlers that were there before come back when the
// watch ends. One watch at a time.
//
// Thread: started and destroyed on the UI thread; requested() and
// set_wake() from any.

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "core/base/repaint_notifier.hpp"
#include "core/base/result.hpp"

namespace mln::app {

inline constexpr std::string_view kTerminationThreadName = "marrowline-term";

class TerminationWatch {
 public:
  // The error says what could not be set up; the program then keeps the
  // signals' default, which ends it at once.
  static Result<std::unique_ptr<TerminationWatch>, TextError> start();
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

  // A SIGTERM or SIGHUP came since start.
  bool requested() const noexcept;
  // Called on the watch's thread after each signal; none stops the calls.
  void set_wake(RepaintNotifier wake);

  struct State;

 private:
  explicit TerminationWatch(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace mln::app
