/*
 * Decides whether a device takes frames at the pace of wall time, and hands the answer to the
 * output worker. new_clock_monitor gives the callback side and the worker side one shared slot.
 * The callback side passes its monitor through check_playback_clock on successive callbacks,
 * keeping what it returns, until none comes back. The worker empties the slot with
 * take_clock_report.
 */
#include "core/device/clock_monitor.hpp"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <utility>


namespace mln::device {

std::optional<RtThreadInfo> current_rt_thread_info() noexcept {
  const long tid = ::syscall(SYS_gettid);
  if (tid <= 0) return std::nullopt;
  RtThreadInfo info;
  info.thread_id = static_cast<pid_t>(tid);
  info.handle = ::pthread_self();
  info.process_id = ::getpid();
  const int policy = ::sched_getscheduler(0);
  if (policy >= 0) info.policy = policy;
  return info;
}

ClockCheckParts new_clock_monitor(bool clock_check, std::uint32_t sample_rate,
                                  std::uint32_t buffer_frames) {
  if (!clock_check) return {};
  auto slot = std::make_shared<ClockReportSlot>();
  ClockCheckParts parts;
  parts.monitor = ClockMonitor{};
  parts.monitor->report_slot = slot;
  parts.request = RealtimeRequest{std::move(slot), buffer_frames, sample_rate};
  return parts;
}

std::optional<bool> clock_window_verdict(ClockMonitor& m, std::uint64_t frames, std::uint32_t sample_rate,
                                         MonotonicInstant now) noexcept {
  // Once latched, the verdict outlives a refused delivery, so the retry needs no new windows.
  if (m.latched_verdict) return m.latched_verdict;
  if (!m.window_start) m.window_start = now;
  const auto elapsed = now > *m.window_start ? now - *m.window_start : MonotonicClock::duration::zero();
  if (elapsed < clock_window_length || m.window_callbacks < clock_window_min_callbacks) {
    ++m.window_callbacks;
    m.window_frames += frames;
    m.largest_callback = std::max(m.largest_callback, frames);
    return std::nullopt;
  }
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  const double seconds = static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
  const double expected = static_cast<double>(sample_rate) * seconds;
  // At 48000 Hz over 100 ms, 4800 frames are expected; with callbacks of 512 the allowance is
  // max(4800, 1024), so up to 9600 frames pass. The second term makes room for bursts: callbacks
  // of 8192 frames raise the allowance to 16384.
  const double allowance = std::max(expected, 2.0 * static_cast<double>(m.largest_callback));
  const bool passed = static_cast<double>(m.window_frames) <= expected + allowance;

  std::optional<bool> result;
  // An empty previous verdict equals neither true nor false, so the first window cannot latch;
  // after two differing windows the newer one is compared with the next.
  if (m.previous_verdict == passed) {
    m.latched_verdict = passed;
    result = passed;
  }
  m.previous_verdict = passed;
  m.window_start = now;
  // The callback that closes a window is not counted in it; its frames open the next one.
  m.window_callbacks = 1;
  m.window_frames = frames;
  m.largest_callback = frames;
  return result;
}

std::optional<ClockMonitor> check_playback_clock(ClockMonitor monitor, std::uint64_t frames,
                                                 std::uint32_t sample_rate, MonotonicInstant now) noexcept {
  const std::optional<bool> verdict = clock_window_verdict(monitor, frames, sample_rate, now);
  if (!verdict) return monitor;
  ClockReport report = NoClock{};
  if (*verdict) {
    if (auto info = current_rt_thread_info()) report = ThreadInfo{*info};
    else report = ThreadInfoUnavailable{};
  }
  // Never wait for the worker: a busy slot is tried again next callback.
  // (A std::mutex cannot be poisoned, so "busy" is the only refusal.)
  if (!monitor.report_slot || !monitor.report_slot->mutex.try_lock()) return monitor;
  monitor.report_slot->report = report;
  monitor.report_slot->mutex.unlock();
  return std::nullopt;
}

// A std::mutex cannot be poisoned, so there is no "counts as empty" branch.
ClockReport take_clock_report(ClockReportSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return std::exchange(slot.report, std::monostate{});
}

}  // namespace mln::device
