/*
 * Checks the health record's status texts, the channel that tells an output worker to stop, and
 * the handle that joins that worker. Releasing sends the signal and waits for the thread to
 * finish; stopping or destroying the handle does the same. The worker threads here stand in for
 * real ones by waiting on the receiver and setting a flag.
 */
#include "core/device/output_health.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/device/output_worker_handle.hpp"

namespace mln::device {
namespace {

using namespace std::chrono_literals;

TEST(OutputHealth, MessagesByStatus) {
  // Statuses 0 and 4 are not faults and give no text; values above 4 share one fallback.
  EXPECT_FALSE(health_message(0));
  EXPECT_FALSE(health_message(4));
  EXPECT_EQ(health_message(1), "audio output device is no longer available");
  EXPECT_EQ(health_message(2), "audio output backend reported a stream error");
  EXPECT_EQ(health_message(3), "audio output device is consuming samples without a playback clock");
  for (int s : {5, 7, 255}) EXPECT_EQ(health_message(static_cast<std::uint8_t>(s)), "audio output stream reported an unknown error");
}

TEST(OutputHealth, CreationAndLatestMessage) {
  EXPECT_EQ(make_output_health(true)->status.load(), 4);
  auto health = make_output_health(false);
  EXPECT_EQ(health->status.load(), 0);
  EXPECT_FALSE(latest_health_message(*health));
  set_health_message(*health, "first");
  // Only the newest message is kept.
  set_health_message(*health, "second");
  EXPECT_EQ(latest_health_message(*health), "second");
}

TEST(ReleaseChannel, SignalOrDroppedSenderEndsTheWait) {
  {
    auto [tx, rx] = make_release_channel();
    EXPECT_FALSE(rx.wait_for(1ms));
    EXPECT_TRUE(tx.release());
    // The signal stays set once sent: a zero wait sees it, and the unbounded wait after it returns
    // instead of hanging.
    EXPECT_TRUE(rx.wait_for(0ms));
    rx.wait();
  }
  {
    auto [tx, rx] = make_release_channel();
    { ReleaseSender gone = std::move(tx); }
    // A vanished sender counts as a release, so a worker cannot be left waiting for a signal
    // nobody can send.
    EXPECT_TRUE(rx.wait_for(0ms));
  }
  {
    auto [tx, rx] = make_release_channel();
    { ReleaseReceiver gone = std::move(rx); }
    EXPECT_FALSE(tx.release());  // the worker's end is gone: harmless
  }
}

TEST(OutputWorkerHandle, ReleaseSignalsThenJoins) {
  auto [tx, rx] = make_release_channel();
  auto health = make_output_health(false);
  std::atomic<bool> released{false};
  std::thread worker([rx = std::move(rx), &released]() mutable {
    rx.wait();
    released = true;
  });
  OutputWorkerHandle handle(std::move(tx), StartupInfo{"dev", 48000, 512, 2}, health, std::move(worker));
  EXPECT_EQ(handle.startup().sample_rate, 48000u);
  EXPECT_EQ(handle.health(), health);
  release_output_worker(handle);
  // Release returns only after the join, so the flag the worker sets after its wait must be
  // visible here.
  EXPECT_TRUE(released);
  release_output_worker(handle);  // twice is harmless
  stop_output_worker(std::move(handle));
  // Stopping consumes the handle, and its share of the health record goes with it; the test's
  // pointer is the last owner.
  EXPECT_EQ(health.use_count(), 1);
}

TEST(OutputWorkerHandle, EndedWorkerReleasesAtOnce) {
  auto [tx, rx] = make_release_channel();
  // The receiver goes away with the thread's function object, so the later signal has no taker;
  // the stop must still join without waiting.
  std::thread worker([rx = std::move(rx)]() mutable {});  // ends (and drops its end) at once
  std::this_thread::sleep_for(5ms);
  OutputWorkerHandle handle(std::move(tx), StartupInfo{}, make_output_health(true), std::move(worker));
  const auto start = std::chrono::steady_clock::now();
  stop_output_worker(std::move(handle));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(OutputWorkerHandle, DroppingReleases) {
  auto [tx, rx] = make_release_channel();
  std::atomic<bool> released{false};
  {
    std::thread worker([rx = std::move(rx), &released]() mutable {
      rx.wait();
      released = true;
    });
    // Nothing releases explicitly: leaving this scope destroys the handle, which signals and joins
    // before the flag is read.
    OutputWorkerHandle handle(std::move(tx), StartupInfo{}, make_output_health(false), std::move(worker));
  }
  EXPECT_TRUE(released);
}

}  // namespace
}  // namespace mln::device
