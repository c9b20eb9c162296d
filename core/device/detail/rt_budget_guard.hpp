#pragma once
// The guard against SIGXCPU: a promoted thread that runs past RLIMIT_RTTIME's
// soft limit without blocking gets it, and the signal's default action would
// kill the program with the user's unsaved edits. Before the first promotion a handler is installed
// (only over the default disposition). On a registered promoted thread it
// demotes that thread at once with a raw system call; elsewhere it counts an
// unattributed overrun, which the output workers pick up.

#include <sys/types.h>

#include <cstdint>

namespace mln::device::detail {

// Installs the handler once; false when another handler was already there
// (it is left alone).
bool install_rt_budget_handler() noexcept;

inline constexpr int rt_budget_slots = 8;

// A slot for the thread, or -1 when all slots are taken.
int register_promoted_thread(pid_t tid) noexcept;
void unregister_promoted_thread(int slot) noexcept;

// True once the slot's thread overran (and was demoted by the handler).
bool promoted_thread_overran(int slot) noexcept;
// Overruns seen on threads that were not registered.
std::uint64_t unattributed_overruns() noexcept;

// Demotes thread `tid` (0: the caller) to SCHED_OTHER with reset on fork.
// Async-signal-safe. Returns 0 or an errno value.
int demote_thread(pid_t tid) noexcept;

}  // namespace mln::device::detail
