/*
 * Turns SIGTERM and SIGHUP into a flag and a byte on a pipe, which a thread reads to call the wake
 * notifier. The handler can reach only process-wide atomics, so start() publishes the pipe's write
 * end there before it installs the handlers. State owns the pipe, the thread and the replaced
 * handlers, and its destructor undoes them, also when start() fails halfway.
 */
#include "app/termination_watch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/base/thread_name.hpp"

namespace mln::app {
namespace {

// What the handler may touch: lock-free atomics only.
std::atomic<bool> g_requested{false};
// -1 means no pipe: the handler then only sets the flag.
std::atomic<int> g_wake_fd{-1};
// An atomic built on a lock could deadlock if the signal interrupts the thread holding it.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

constexpr char kSignalled = 't';
// The one value run() tells apart; another byte counts as a wake-up.
constexpr char kStop = 'q';

extern "C" void on_termination_signal(int) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  // Stored before the byte is written, so the frame that byte leads to finds the request.
  g_requested.store(true, std::memory_order_release);
  if (const int fd = g_wake_fd.load(std::memory_order_acquire); fd >= 0) {
    // A full pipe already holds a wake-up; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t n = ::write(fd, &kSignalled, 1);
  }
  errno = saved;
}

const char* signal_name(int signo) { return signo == SIGHUP ? "SIGHUP handler" : "SIGTERM handler"; }

std::string errno_text(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

// A closed terminal ends the program as a logout does. Started under
// nohup, SIGHUP is ignored and stays so.
constexpr std::array kSignals{SIGTERM, SIGHUP};

struct InstalledHandler {
  int signo = 0;
  struct sigaction previous {};
};

}  // namespace

struct TerminationWatch::State {
  int read_fd = -1;
  int write_fd = -1;
  // Holds just the signals whose handler was replaced; an ignored SIGHUP is not among them and is
  // left alone at the end.
  std::vector<InstalledHandler> installed;
  std::mutex wake_mutex;
  RepaintNotifier wake;
  std::thread thread;

  ~State() {
    for (const InstalledHandler& h : installed) ::sigaction(h.signo, &h.previous, nullptr);
    g_wake_fd.store(-1, std::memory_order_release);
    // The thread ends before the descriptors are closed, since it reads from one of them. After a
    // failed start there may be no thread to join.
    if (thread.joinable()) {
      // Blocking write: the stop byte must arrive even behind wake-ups.
      (void)::fcntl(write_fd, F_SETFL, 0);
      while (::write(write_fd, &kStop, 1) < 0 && errno == EINTR) {
      }
      thread.join();
    }
    if (read_fd >= 0) ::close(read_fd);
    if (write_fd >= 0) ::close(write_fd);
  }

  void run() {
    (void)set_current_thread_name(kTerminationThreadName);
    for (;;) {
      char c = 0;
      const ssize_t n = ::read(read_fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == kStop) return;
      RepaintNotifier notify;
      {
        // Copied under the lock and called outside it, so a slow notifier does not hold up
        // set_wake().
        const std::lock_guard lock(wake_mutex);
        notify = wake;
      }
      notify();
    }
  }
};

Result<std::unique_ptr<TerminationWatch>, TextError> TerminationWatch::start() {
  auto state = std::make_unique<State>();
  int fds[2];
  // Close-on-exec keeps the pipe out of programs started from this one.
  if (::pipe2(fds, O_CLOEXEC) != 0) return text_error(errno_text("termination pipe"));
  state->read_fd = fds[0];
  state->write_fd = fds[1];
  // The handler must never block on a full pipe.
  if (::fcntl(state->write_fd, F_SETFL, O_NONBLOCK) != 0) return text_error(errno_text("termination pipe"));
  try {
    // The raw pointer stays good: moving the unique_ptr does not move the State, and its
    // destructor joins the thread.
    state->thread = std::thread([s = state.get()] { s->run(); });
  } catch (const std::system_error& e) {
    return text_error(fmt::format("termination thread: {}", e.code().message()));
  }
  // Clears a request left by an earlier watch, before the handlers go in, so a signal caught by
  // this one is not erased.
  g_requested.store(false, std::memory_order_release);
  g_wake_fd.store(state->write_fd, std::memory_order_release);
  struct sigaction action {};
  action.sa_handler = on_termination_signal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signo : kSignals) {
    InstalledHandler h{.signo = signo};
    // Only reads the present action, so an ignored SIGHUP can be recognised before anything is
    // replaced.
    if (::sigaction(signo, nullptr, &h.previous) != 0) return text_error(errno_text(signal_name(signo)));
    if (signo == SIGHUP && h.previous.sa_handler == SIG_IGN) continue;
    if (::sigaction(signo, &action, nullptr) != 0) return text_error(errno_text(signal_name(signo)));
    state->installed.push_back(h);
  }
  return std::unique_ptr<TerminationWatch>(new TerminationWatch(std::move(state)));
}

TerminationWatch::TerminationWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}

TerminationWatch::~TerminationWatch() = default;

bool TerminationWatch::requested() const noexcept { return g_requested.load(std::memory_order_acquire); }

void TerminationWatch::set_wake(RepaintNotifier wake) {
  const std::lock_guard lock(state_->wake_mutex);
  state_->wake = std::move(wake);
}

}  // namespace mln::app
