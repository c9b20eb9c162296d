#pragma once
// The record through which the renderer reports the playhead and the end of
// the material after every block, and through which the controller asks for
// a seek. frames_played, playing and ended are read each on its own.
//
// Beside them the renderer keeps a timed playhead snapshot (position, the
// instant its block will be heard, and whether it is audible) under a
// sequence counter, and the first audible position it ever reported.
//
// Thread: the renderer (audio) stores frames_played, playing, ended, the
// snapshot and the output peaks and swaps seek_request; the controller (UI)
// loads them, takes the peaks and stores seeks. Realtime-safe: yes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

namespace mln::sync {

inline constexpr std::uint64_t no_seek_request = std::numeric_limits<std::uint64_t>::max();

using ReportClock = std::chrono::steady_clock;

// ThreadSanitizer does not model fences and says so at every use; the
// snapshot fields are atomics, so it has no race to find there either way.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

struct PositionReport {
  const ReportClock::time_point report_epoch = ReportClock::now();
  std::atomic<std::uint64_t> frames_played{0};
  std::atomic<std::uint64_t> seek_request{no_seek_request};
  std::atomic<std::uint64_t> snapshot_sequence{0};
  std::atomic<double> snapshot_position{0.0};
  std::atomic<std::uint64_t> snapshot_time_ns{0};
  std::atomic<double> first_audible_position{0.0};
  std::atomic<std::uint64_t> first_audible_time_ns{0};
  std::atomic<bool> playing{false};
  std::atomic<bool> ended{false};
  std::atomic<bool> snapshot_audible{false};
  std::atomic<bool> snapshot_time_valid{false};
  std::atomic<bool> first_audible_seen{false};
  std::atomic<bool> first_audible_time_valid{false};
  // The largest |sample| the stream put out since the controller last took
  // it, per side.
  std::atomic<float> output_peak_left{0.0f};
  std::atomic<float> output_peak_right{0.0f};
  // Output frames that played a stand-in because a track's frames were not
  // ready (a streamed track's source read as it is), and frames held silent
  // for the same reason; both only grow.
  std::atomic<std::uint64_t> stand_in_frames{0};
  std::atomic<std::uint64_t> held_frames{0};

  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
  static_assert(std::atomic<float>::is_always_lock_free);
  static_assert(std::atomic<double>::is_always_lock_free);
  static_assert(std::atomic<bool>::is_always_lock_free);
};

// Controller side: a newer request overwrites an untaken older one. The frame
// is kept below the "no request" value.
inline void request_seek(PositionReport& report, std::uint64_t frame) noexcept {
  report.seek_request.store(frame < no_seek_request - 1 ? frame : no_seek_request - 1,
                            std::memory_order_release);
}

// Renderer side: every request is seen exactly once.
inline std::uint64_t take_seek_request(PositionReport& report) noexcept {
  return report.seek_request.exchange(no_seek_request, std::memory_order_acq_rel);
}

namespace detail {
inline void raise_peak(std::atomic<float>& cell, float peak) noexcept {
  float held = cell.load(std::memory_order_relaxed);
  while (peak > held && !cell.compare_exchange_weak(held, peak, std::memory_order_relaxed)) {
  }
}
}  // namespace detail

// Renderer side, once per block: the block's peaks (finite, non-negative).
inline void note_output_peaks(PositionReport& report, float left, float right) noexcept {
  detail::raise_peak(report.output_peak_left, left);
  detail::raise_peak(report.output_peak_right, right);
}

struct OutputPeaks {
  float left = 0.0f;
  float right = 0.0f;
};

// Controller side: the peaks since the last take; the cells start again at 0.
inline OutputPeaks take_output_peaks(PositionReport& report) noexcept {
  return {report.output_peak_left.exchange(0.0f, std::memory_order_relaxed),
          report.output_peak_right.exchange(0.0f, std::memory_order_relaxed)};
}

struct PlayheadSnapshot {
  double position = 0.0;
  std::uint64_t time_ns = 0;  // since report_epoch
  bool audible = false;
  bool time_valid = false;
  friend bool operator==(const PlayheadSnapshot&, const PlayheadSnapshot&) = default;
};

// The nanoseconds from the report's epoch to `instant`; none when there is no
// instant, it lies before the epoch or the count does not fit in 64 bits.
inline std::optional<std::uint64_t> report_time_ns(const PositionReport& report,
                                                   std::optional<ReportClock::time_point> instant) noexcept {
  if (!instant || *instant < report.report_epoch) return std::nullopt;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*instant - report.report_epoch).count();
  if (ns < 0) return std::nullopt;
  return static_cast<std::uint64_t>(ns);
}

// Renderer side, once per block. The first audible report is kept apart and
// written once; the snapshot is overwritten under the sequence counter (odd
// while a write is under way).
inline void publish_playhead(PositionReport& report, std::optional<ReportClock::time_point> instant,
                             bool audible, double position) noexcept {
  const std::optional<std::uint64_t> ns = report_time_ns(report, instant);
  const std::uint64_t time_ns = ns.value_or(0);
  if (audible && !report.first_audible_seen.load(std::memory_order_relaxed)) {
    report.first_audible_position.store(position, std::memory_order_relaxed);
    report.first_audible_time_ns.store(time_ns, std::memory_order_relaxed);
    report.first_audible_time_valid.store(ns.has_value(), std::memory_order_relaxed);
    report.first_audible_seen.store(true, std::memory_order_release);
  }
  const std::uint64_t s = report.snapshot_sequence.load(std::memory_order_relaxed);
  report.snapshot_sequence.store(s + 1, std::memory_order_relaxed);
  // Orders the odd count before the field stores, for a reader whose
  // acquire fence follows its field loads.
  std::atomic_thread_fence(std::memory_order_release);
  report.snapshot_position.exchange(position, std::memory_order_relaxed);
  report.snapshot_time_ns.exchange(time_ns, std::memory_order_relaxed);
  report.snapshot_audible.exchange(audible, std::memory_order_relaxed);
  report.snapshot_time_valid.exchange(ns.has_value(), std::memory_order_relaxed);
  report.snapshot_sequence.store(s + 2, std::memory_order_release);
}

// Reader side: a consistent snapshot, or none when a write was under way
// (the caller tries again).
inline std::optional<PlayheadSnapshot> try_read_playhead(const PositionReport& report) noexcept {
  const std::uint64_t before = report.snapshot_sequence.load(std::memory_order_acquire);
  if (before % 2 != 0) return std::nullopt;
  PlayheadSnapshot s;
  s.position = report.snapshot_position.load(std::memory_order_relaxed);
  s.time_ns = report.snapshot_time_ns.load(std::memory_order_relaxed);
  s.audible = report.snapshot_audible.load(std::memory_order_relaxed);
  s.time_valid = report.snapshot_time_valid.load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (report.snapshot_sequence.load(std::memory_order_relaxed) != before) return std::nullopt;
  return s;
}

// Spins over try_read_playhead; the writer holds the count odd for a few
// stores only.
inline PlayheadSnapshot read_playhead(const PositionReport& report) noexcept {
  for (;;) {
    if (auto s = try_read_playhead(report)) return *s;
  }
}

#pragma GCC diagnostic pop

}  // namespace mln::sync
