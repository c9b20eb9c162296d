/*
 * Tests the guard that turns a real-time CPU overrun into a demotion instead of a killed process.
 * They cover who may own the SIGXCPU disposition, a thread that really overruns its limit, and the
 * slots promoted threads are registered in. The overrun test needs permission to use SCHED_FIFO
 * and skips itself without it.
 */
#include "core/device/detail/rt_budget_guard.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace mln::device::detail {
namespace {

using namespace std::chrono_literals;

TEST(RtBudgetGuard, HandlerGoesOnlyOverTheDefaultDisposition) {
  struct sigaction mine {};
  mine.sa_handler = SIG_IGN;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(::sigaction(SIGXCPU, &mine, nullptr), 0);
  // An ignored signal is a choice too: installation must refuse and leave SIG_IGN in place.
  EXPECT_FALSE(install_rt_budget_handler());
  struct sigaction now {};
  ::sigaction(SIGXCPU, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

// A promoted thread that spins past its soft RLIMIT_RTTIME gets SIGXCPU; the
// handler demotes it instead of letting the default action kill the program.
TEST(RtBudgetGuard, SpinningRealtimeThreadIsDemotedAndTheProcessLives) {
  // In microseconds: a soft limit of 20 ms, with no hard limit at which the kernel would send
  // SIGKILL.
  struct rlimit limit {20000, RLIM_INFINITY};
  if (::setrlimit(RLIMIT_RTTIME, &limit) != 0) GTEST_SKIP() << "cannot set RLIMIT_RTTIME: " << std::strerror(errno);
  ASSERT_TRUE(install_rt_budget_handler());
  std::atomic<int> setup_error{0};
  std::atomic<int> policy_after{-1};
  std::atomic<bool> overran{false};
  std::thread spinner([&] {
    const int slot = register_promoted_thread(static_cast<pid_t>(::syscall(SYS_gettid)));
    struct sched_param param {};
    param.sched_priority = 1;
    if (const int e = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param); e != 0) {
      setup_error = e;
      unregister_promoted_thread(slot);
      return;
    }
    const auto end = std::chrono::steady_clock::now() + 3s;
    // sched_getscheduler does not block, so the counted CPU time keeps growing; the 3 s deadline
    // ends the loop if no demotion comes.
    while (::sched_getscheduler(0) == SCHED_FIFO && std::chrono::steady_clock::now() < end) {
    }
    policy_after = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    // Read before the slot is given up, since a freed slot can go to another thread.
    overran = promoted_thread_overran(slot);
    unregister_promoted_thread(slot);
  });
  spinner.join();
  if (setup_error != 0) {
    GTEST_SKIP() << "SCHED_FIFO is not available here (needs root or CAP_SYS_NICE): "
                 << std::strerror(setup_error.load());
  }
  EXPECT_EQ(policy_after.load(), SCHED_OTHER);
  EXPECT_TRUE(overran);
  EXPECT_EQ(unattributed_overruns(), 0u);
}

TEST(RtBudgetGuard, SlotsAreReused) {
  const int a = register_promoted_thread(100);
  const int b = register_promoted_thread(101);
  EXPECT_NE(a, b);
  unregister_promoted_thread(a);
  EXPECT_EQ(register_promoted_thread(102), a);
  EXPECT_FALSE(promoted_thread_overran(a));
  EXPECT_FALSE(promoted_thread_overran(-1));
}

}  // namespace
}  // namespace mln::device::detail
