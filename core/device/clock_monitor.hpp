#pragma once
// The playback-clock check: the device callback measures how many frames the
// device takes per unit of wall time; once two consecutive windows agree it
// delivers the verdict to the output worker through a report slot.
//
// Contents
//   RtThreadInfo, ClockReport, ClockReportSlot   what crosses to the worker
//   ClockMonitor, clock_window_verdict, check_playback_clock   callback side
//   RealtimeRequest, new_clock_monitor, take_clock_report      worker side

#include <sys/types.h>
#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>

#include "core/device/backend.hpp"

namespace mln::device {

// A window completes after 100 ms and 4 callbacks.
inline constexpr std::chrono::milliseconds clock_window_length{100};
inline constexpr std::uint64_t clock_window_min_callbacks = 4;

// The identity of a thread, for real-time promotion on its behalf.
struct RtThreadInfo {
  pid_t thread_id = 0;
  pthread_t handle{};
  pid_t process_id = 0;
  std::optional<int> policy;  // none when it could not be read
};

// The calling thread's identity; none when the kernel id cannot be read.
// Thread: any. Realtime-safe: yes (system calls only, no allocation).
std::optional<RtThreadInfo> current_rt_thread_info() noexcept;

// The verdict as delivered: the device has no playback clock; it has one
// (with the callback thread's identity); it has one, but the identity could
// not be read. std::monostate: nothing reported yet, or taken.
struct NoClock {};
struct ThreadInfo {
  RtThreadInfo info;
};
struct ThreadInfoUnavailable {};
using ClockReport = std::variant<std::monostate, NoClock, ThreadInfo, ThreadInfoUnavailable>;

struct ClockReportSlot {
  std::mutex mutex;
  ClockReport report;  // under mutex
};

struct ClockMonitor {
  std::optional<MonotonicInstant> window_start;
  std::uint64_t window_frames = 0;
  std::uint64_t largest_callback = 0;
  std::uint64_t window_callbacks = 0;
  std::optional<bool> previous_verdict;
  std::optional<bool> latched_verdict;
  std::shared_ptr<ClockReportSlot> report_slot;
};

struct RealtimeRequest {
  std::shared_ptr<ClockReportSlot> report_slot;
  std::uint32_t buffer_frames = 0;
  std::uint32_t sample_rate = 0;
};

struct ClockCheckParts {
  std::optional<ClockMonitor> monitor;
  std::optional<RealtimeRequest> request;
};

// Disabled: neither part. Enabled: a monitor and a request sharing one slot.
// Thread: output worker. Realtime-safe: no.
ClockCheckParts new_clock_monitor(bool clock_check, std::uint32_t sample_rate,
                                  std::uint32_t buffer_frames);

// The windowed verdict: none while undecided, then the latched verdict.
// Thread: stream. Realtime-safe: yes.
std::optional<bool> clock_window_verdict(ClockMonitor& monitor, std::uint64_t frames, std::uint32_t sample_rate,
                                         MonotonicInstant now) noexcept;

// Runs the window arithmetic and, once latched, delivers the verdict by
// try-lock. Returns the monitor to keep, or none once delivered.
// Thread: stream. Realtime-safe: yes, but for the one delivery, which may
// drop the last reference to the slot.
std::optional<ClockMonitor> check_playback_clock(ClockMonitor monitor, std::uint64_t frames,
                                                 std::uint32_t sample_rate, MonotonicInstant now) noexcept;

// Takes the slot's report and leaves it empty. Thread: worker. Realtime-safe: no.
ClockReport take_clock_report(ClockReportSlot& slot);

}  // namespace mln::device
