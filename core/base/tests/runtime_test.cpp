// Fallible reservation, logging, thread naming and the CPU count.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/cpu_count.hpp"
#include "core/base/fallible_reserve.hpp"
#include "core/base/log.hpp"
#include "core/base/thread_name.hpp"

namespace mln {
namespace {

TEST(CpuCount, FollowsTheAffinityMaskOfTheCallingThread) {
  cpu_set_t saved;
  // For both affinity calls a process id of 0 means the calling thread.
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const auto all = affinity_cpu_count();
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, static_cast<std::uint32_t>(CPU_COUNT(&saved)));

  // Pinned to its first allowed CPU, the thread counts one.
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const auto pinned = affinity_cpu_count();
  // The old mask is put back before the result is checked, since later tests run on this same
  // thread and would otherwise stay pinned.
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  // Comparing whole optionals makes a missing count fail the test without reading an empty value.
  EXPECT_EQ(pinned, std::optional<std::uint32_t>(1));
}

TEST(FallibleReserve, RefusesMoreThanPhysicalMemoryWithoutTouchingIt) {
  const std::uint64_t physical = physical_memory_bytes();
  ASSERT_GT(physical, 0u);
  std::vector<float> v;
  // This is one float more than memory can hold: with 16 GiB it is 4294967296 + 1 elements.
  const std::uint64_t count = physical / sizeof(float) + 1;
  const auto r = try_reserve(v, count);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().bytes, static_cast<uint128_t>(count) * sizeof(float));
  // A capacity of 0 shows that the request was refused before anything was allocated.
  EXPECT_EQ(v.capacity(), 0u);

  // The byte count is exact past 2^64 as well.
  std::vector<double> d;
  const auto huge = try_resize(d, std::uint64_t{1} << 62);
  ASSERT_FALSE(huge);
  // 2^62 doubles of 8 bytes take 2^65 bytes. In 64 bits that product would wrap to 0 and look like
  // a request that fits.
  EXPECT_EQ(huge.error().bytes, uint128_t{1} << 65);
  EXPECT_TRUE(d.empty());
}

TEST(FallibleReserve, SmallRequestsSucceed) {
  std::vector<float> v;
  ASSERT_TRUE(try_reserve(v, 1000));
  EXPECT_GE(v.capacity(), 1000u);
  EXPECT_TRUE(v.empty());
  ASSERT_TRUE(try_resize(v, 10));
  // Resizing fills the new elements with zeros, whereas the reservation above left the vector
  // empty.
  EXPECT_EQ(v, std::vector<float>(10, 0.0f));
}

TEST(Log, CaptureTakesEveryLevelWithItsTarget) {
  {
    LogCapture capture;
    log_debug("codec", [] { return std::string("skipped 3 packets"); });
    log_error("worker", [] { return std::string("job failed"); });
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, LogLevel::Debug);
    EXPECT_EQ(records[0].target, "codec");
    EXPECT_EQ(records[0].message, "skipped 3 packets");
    EXPECT_TRUE(capture.contains("worker", "failed"));
    EXPECT_FALSE(capture.contains("codec", "failed"));
  }
  // The first capture has ended with its scope, and its two records must not show up in a new one.
  LogCapture next;
  EXPECT_TRUE(next.records().empty());
}

TEST(Log, MessageIsBuiltOnlyWhenKept) {
  // With the level set from outside, trace messages might be kept, and then building the text
  // would be correct.
  if (std::getenv("MARROWLINE_LOG") != nullptr) GTEST_SKIP() << "level set from outside";
  bool built = false;
  // The text comes from a callable, so the flag shows whether it ran at all.
  log_trace("codec", [&] {
    built = true;
    return std::string("detail");
  });
  EXPECT_FALSE(built);
  EXPECT_FALSE(log_enabled(LogLevel::Off));
}

TEST(ThreadName, TruncatesToFifteenBytesAtACharacterBoundary) {
  struct Case {
    const char* name;
    const char* kept;
  };
  const Case cases[] = {
      {"marrowline-worker", "marrowline-work"},
      {"audio-core output worker", "audio-core outp"},
      {"desktop-path-reveal", "desktop-path-re"},
      {"short", "short"},
      {"exactly-15-byte", "exactly-15-byte"},
      // "ö" is two bytes at 15 and 16: it goes whole.
      {"marrowline-aud\xC3\xB6x", "marrowline-aud"},
      {"marrowline-au\xC3\xB6x", "marrowline-au\xC3\xB6"},
      {"", ""},
  };
  // The limit counts bytes, because Linux keeps a thread name in 16 bytes including the
  // terminating null.
  for (const Case& c : cases) EXPECT_EQ(truncate_thread_name(c.name), c.kept) << c.name;
}

TEST(ThreadName, NamesTheCallingThread) {
  std::string seen;
  bool named = false;
  // A separate thread is used so that the test runner keeps its own name.
  std::thread t([&] {
    named = set_current_thread_name("marrowline-playhead");
    seen = current_thread_name();
  });
  // The thread writes both variables without a lock, so they may be read only after the join.
  t.join();
  EXPECT_TRUE(named);
  EXPECT_EQ(seen, "marrowline-play");
}

}  // namespace
}  // namespace mln
