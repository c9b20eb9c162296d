/*
 * Keeps a fixed table of promoted threads in atomics, so that a SIGXCPU handler can find its own
 * thread without locks or allocation. Callers install the handler, register a thread before
 * promoting it and keep the slot index. The handler then demotes the thread and flags its slot, or
 * raises a shared count when no slot matches. The flag outlives unregistering, until the slot is
 * claimed again.
 */
#include "core/device/detail/rt_budget_guard.hpp"

#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace mln::device::detail {

namespace {

struct Slot {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> overran{false};
};

Slot slots[rt_budget_slots];
std::atomic<std::uint64_t> unattributed{0};

// A hidden lock could deadlock the handler against the very thread it interrupted.
static_assert(std::atomic<pid_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

void on_sigxcpu(int) {
  // The system calls below may change errno under the interrupted code.
  const int saved = errno;
  const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
  bool known = false;
  for (Slot& slot : slots) {
    if (slot.tid.load(std::memory_order_acquire) == self) {
      // Demotion comes first, so a reader that sees the flag knows it was already attempted.
      demote_thread(0);
      slot.overran.store(true, std::memory_order_release);
      known = true;
    }
  }
  if (!known) unattributed.fetch_add(1, std::memory_order_acq_rel);
  errno = saved;
}

}  // namespace

int demote_thread(pid_t tid) noexcept {
  struct sched_param param {};
  // The reset flag stays set because clearing it needs CAP_SYS_NICE.
  param.sched_priority = 0;
  // The raw call: the libc wrapper is not async-signal-safe.
  if (::syscall(SYS_sched_setscheduler, tid, SCHED_OTHER | SCHED_RESET_ON_FORK, &param) != 0) return errno;
  return 0;
}

bool install_rt_budget_handler() noexcept {
  static std::mutex mutex;
  static bool done = false;
  static bool ours = false;
  std::lock_guard lock(mutex);
  // The first outcome is final; later calls repeat it.
  if (done) return ours;
  done = true;
  struct sigaction current {};
  if (::sigaction(SIGXCPU, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return false;
  struct sigaction action {};
  action.sa_handler = on_sigxcpu;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ours = ::sigaction(SIGXCPU, &action, nullptr) == 0;
  return ours;
}

int register_promoted_thread(pid_t tid) noexcept {
  for (int i = 0; i < rt_budget_slots; ++i) {
    pid_t empty = 0;
    // Swapping from 0 claims the slot atomically, so two callers cannot share one.
    if (slots[i].tid.compare_exchange_strong(empty, tid, std::memory_order_acq_rel)) {
      slots[i].overran.store(false, std::memory_order_release);
      return i;
    }
  }
  return -1;
}

void unregister_promoted_thread(int slot) noexcept {
  if (slot < 0 || slot >= rt_budget_slots) return;
  slots[slot].tid.store(0, std::memory_order_release);
}

bool promoted_thread_overran(int slot) noexcept {
  if (slot < 0 || slot >= rt_budget_slots) return false;
  return slots[slot].overran.load(std::memory_order_acquire);
}

std::uint64_t unattributed_overruns() noexcept { return unattributed.load(std::memory_order_acquire); }

}  // namespace mln::device::detail
