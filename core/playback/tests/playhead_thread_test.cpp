/*
 * Runs the background thread that calls a repaint notifier at intervals while the playhead is
 * active, and counts those calls. A test starts the thread, switches it on or off through the
 * handle and stops it, which joins it. Since the thread works on its own clock, the tests poll for
 * calls that must come and sleep before checking that none came.
 */
#include "core/playback/playhead_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/eventually.hpp"

namespace mln::playback {
namespace {

using namespace std::chrono_literals;

// The callback holds its own reference to the count, so the count outlives any notifier still held
// by the thread. It is atomic because the thread adds to it while the test reads it.
struct Counter {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  RepaintNotifier notifier() const {
    return RepaintNotifier([c = calls] { ++*c; });
  }
  int value() const { return calls->load(); }
};

using mln::test::eventually;

TEST(PlayheadThread, RepaintsOnlyWhileActive) {
  Counter counter;
  PlayheadHandle handle = start_playhead_thread(counter.notifier());
  ASSERT_TRUE(handle.has_thread());
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(counter.value(), 0);  // parked while inactive

  set_playhead_active(handle, true);
  set_playhead_active(handle, true);  // same value: nothing changes
  EXPECT_TRUE(eventually([&] { return counter.value() >= 3; }));

  set_playhead_active(handle, false);
  std::this_thread::sleep_for(80ms);  // the sleep in progress ends, then it blocks
  const int settled = counter.value();
  // This is about three pauses of 33 ms, long enough for a thread that had not parked to add to
  // the count.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(counter.value(), settled);
}

TEST(PlayheadThread, StopWhileActiveOrParkedJoinsPromptly) {
  // The two cases stop the thread in different states: active, it may be in its timed pause;
  // inactive, it is blocked and has to be woken by the stop, or the join would never return.
  for (bool active : {true, false}) {
    Counter counter;
    PlayheadHandle handle = start_playhead_thread(counter.notifier());
    set_playhead_active(handle, active);
    if (active) {
      EXPECT_TRUE(eventually([&] { return counter.value() >= 1; }));
    }
    const auto begin = std::chrono::steady_clock::now();
    stop_playhead_thread(handle);
    // Generous bound: the join waits at most for the 33 ms pause in progress.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s) << active;
    EXPECT_FALSE(handle.has_thread());
    const int after = counter.value();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(counter.value(), after);
    stop_playhead_thread(handle);  // second call returns at once
  }
}

TEST(PlayheadThread, HandleWithoutAThreadOnlySetsFlags) {
  PlayheadHandle none;
  set_playhead_active(none, true);
  stop_playhead_thread(none);
  EXPECT_FALSE(none.has_thread());
}

}  // namespace
}  // namespace mln::playback
