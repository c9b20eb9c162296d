// Idle pool threads spin only where the CPUs have room, counted on the
// affinity mask that also sizes the pools.

#include "core/onnx/detail/pool_spinning.hpp"

#include <sched.h>

#include <sstream>

#include <gtest/gtest.h>

namespace mln::onnx::detail {
namespace {

TEST(PoolSpinning, TheRunnableThreadsAreCountedAgainstTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
  // With one or two CPUs the narrowed mask would equal the full one and prove nothing.
  if (CPU_COUNT(&saved) < 3) GTEST_SKIP() << "needs a mask to narrow";
  // The first two CPUs of the mask.
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &two);
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
  // The fourth field is runnable/total, so three threads are runnable here.
  std::istringstream loadavg("1.52 1.31 1.07 3/912 40210\n");
  const std::optional<CpuLoad> load = read_cpu_load(loadavg);
  // Restored before the checks below, since a failed ASSERT returns at once and would leave later
  // tests on two CPUs.
  ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);

  ASSERT_TRUE(load);
  EXPECT_EQ(load->runnable, 3);
  EXPECT_EQ(load->cpus, 2u) << "the machine's CPUs, not the process's";
  EXPECT_FALSE(cpus_have_room(load)) << "two other threads fill two CPUs";
}

TEST(PoolSpinning, RoomIsFewerThanHalfTheCpusTakenBesidesTheCaller) {
  struct Case {
    std::int64_t runnable;
    std::uint32_t cpus;
    bool room;
  };
  // The caller is taken off and the rest must be under half: 2 on 4 leaves 1, which is under 2; 3
  // on 4 leaves 2, which is not. With 0 runnable the subtraction must not wrap, and 0 CPUs never
  // have room.
  for (const Case& c : {Case{1, 1, true}, Case{2, 1, false}, Case{2, 4, true}, Case{3, 4, false},
                        Case{4, 8, true}, Case{5, 8, false}, Case{0, 2, true}, Case{1, 0, false}}) {
    EXPECT_EQ(cpus_have_room(CpuLoad{c.runnable, c.cpus}), c.room) << c.runnable << " on " << c.cpus;
  }
  EXPECT_FALSE(cpus_have_room(std::nullopt));
  // The slash is missing, so the line is refused, not half read.
  std::istringstream garbled("1.52 1.31 1.07 3 912 40210\n");
  EXPECT_FALSE(read_cpu_load(garbled));
}

}  // namespace
}  // namespace mln::onnx::detail
