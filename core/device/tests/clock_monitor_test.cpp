#include "core/device/clock_monitor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <variant>

namespace mln::device {
namespace {

using namespace std::chrono_literals;

const MonotonicInstant t0{std::chrono::seconds(1000)};

ClockMonitor fresh_monitor() {
  ClockMonitor m;
  m.report_slot = std::make_shared<ClockReportSlot>();
  return m;
}

// The 1-based callback at which the verdict first comes, with a callback of
// `frames` every `spacing`; 0 when none within `limit` callbacks.
int verdict_callback(std::chrono::nanoseconds spacing, std::uint64_t frames, std::uint32_t rate, int limit,
                     std::optional<bool>* verdict = nullptr) {
  ClockMonitor m = fresh_monitor();
  for (int i = 0; i < limit; ++i) {
    auto v = clock_window_verdict(m, frames, rate, t0 + i * spacing);
    if (v) {
      if (verdict) *verdict = v;
      return i + 1;
    }
  }
  return 0;
}

TEST(ClockMonitor, RealTimeDeviceLatchesPositiveAtTheSecondWindow) {
  // 480 frames every 10 ms at 48 kHz: exactly real time. The first window
  // completes at the 11th callback (100 ms), the second at the 21st.
  std::optional<bool> verdict;
  EXPECT_EQ(verdict_callback(10ms, 480, 48000, 100, &verdict), 21);
  EXPECT_EQ(verdict, true);
}

TEST(ClockMonitor, TenTimesRealTimeLatchesNegative) {
  std::optional<bool> verdict;
  EXPECT_EQ(verdict_callback(1ms, 480, 48000, 1000, &verdict), 201);
  EXPECT_EQ(verdict, false);
}

TEST(ClockMonitor, WindowNeedsBothTimeAndCallbacks) {
  // 10 ms spacing: the first window completes at the 11th callback, not the 5th.
  ClockMonitor m = fresh_monitor();
  for (int i = 0; i < 10; ++i) clock_window_verdict(m, 480, 48000, t0 + i * 10ms);
  EXPECT_FALSE(m.previous_verdict.has_value());
  clock_window_verdict(m, 480, 48000, t0 + 100ms);
  EXPECT_EQ(m.previous_verdict, true);
  EXPECT_EQ(m.window_callbacks, 1u);
  // 200 ms spacing: complete at the 5th.
  ClockMonitor slow = fresh_monitor();
  for (int i = 0; i < 4; ++i) clock_window_verdict(slow, 9600, 48000, t0 + i * 200ms);
  EXPECT_FALSE(slow.previous_verdict.has_value());
  clock_window_verdict(slow, 9600, 48000, t0 + 800ms);
  EXPECT_TRUE(slow.previous_verdict.has_value());
  // The earliest verdict: 9th callback, 200 ms after the first check.
  EXPECT_EQ(verdict_callback(100ms, 4800, 48000, 100), 9);
}

TEST(ClockMonitor, AllowanceIsTwiceRealTimeOrTwoLargestCallbacks) {
  // 100 ms and 4 callbacks of 2400 frames at 48 kHz: expected 4800, allowed
  // 4800 + max(4800, 4800) = 9600. 9600 frames pass, more fail.
  for (auto [frames, passes] : {std::pair{2400u, true}, {2401u, false}}) {
    ClockMonitor m = fresh_monitor();
    for (int i = 0; i < 4; ++i) clock_window_verdict(m, frames, 48000, t0 + i * 25ms);
    clock_window_verdict(m, frames, 48000, t0 + 100ms);
    EXPECT_EQ(m.previous_verdict, passes) << frames;
  }
  // A device that consumes too slowly passes: there is no lower bound.
  std::optional<bool> verdict;
  verdict_callback(10ms, 1, 48000, 100, &verdict);
  EXPECT_EQ(verdict, true);
}

TEST(ClockMonitor, AlternatingWindowsNeverLatch) {
  ClockMonitor m = fresh_monitor();
  MonotonicInstant now = t0;
  for (int window = 0; window < 12; ++window) {
    const std::uint64_t frames = window % 2 == 0 ? 480 : 48000;  // pass, fail, ...
    for (int i = 0; i < 10; ++i, now += 10ms) EXPECT_FALSE(clock_window_verdict(m, frames, 48000, now));
  }
  EXPECT_FALSE(m.latched_verdict.has_value());
}

TEST(ClockMonitor, ClockGoingBackwardsCountsAsNoTime) {
  ClockMonitor m = fresh_monitor();
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(clock_window_verdict(m, 480, 48000, t0 - i * 10ms));
}

TEST(ClockMonitor, DeliveryRetiresTheMonitorOnlyWhenTheSlotIsFree) {
  auto parts = new_clock_monitor(true, 48000, 480);
  ASSERT_TRUE(parts.monitor && parts.request);
  EXPECT_EQ(parts.request->buffer_frames, 480u);
  std::optional<ClockMonitor> monitor = parts.monitor;
  parts.monitor.reset();
  int i = 0;
  {
    // The worker holds the slot (on its own thread): the latched verdict waits.
    std::atomic<bool> held{false}, done{false};
    std::thread worker([&] {
      std::lock_guard lock(parts.request->report_slot->mutex);
      held = true;
      while (!done) std::this_thread::sleep_for(1ms);
    });
    while (!held) std::this_thread::sleep_for(1ms);
    for (; i < 25; ++i) monitor = check_playback_clock(std::move(*monitor), 480, 48000, t0 + i * 10ms);
    done = true;
    worker.join();
    ASSERT_TRUE(monitor.has_value());
    EXPECT_EQ(monitor->latched_verdict, true);
  }
  monitor = check_playback_clock(std::move(*monitor), 480, 48000, t0 + i * 10ms);
  EXPECT_FALSE(monitor.has_value());
  ClockReport report = take_clock_report(*parts.request->report_slot);
  const auto* info = std::get_if<ThreadInfo>(&report);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->info.process_id, ::getpid());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(take_clock_report(*parts.request->report_slot)));
}

TEST(ClockMonitor, DisabledCheckHasNoParts) {
  auto parts = new_clock_monitor(false, 48000, 512);
  EXPECT_FALSE(parts.monitor);
  EXPECT_FALSE(parts.request);
}

}  // namespace
}  // namespace mln::device
