#pragma once
// The record through which the renderer reports the playhead and the end of
// the material after every block, and through which the controller asks for
// a seek. Each field is read on its own; no snapshot of several is needed.
//
// Thread: the renderer (audio) stores frames_played, playing and ended and
// swaps seek_request; the controller (UI) loads them and stores seeks.
// Realtime-safe: yes.

#include <atomic>
#include <cstdint>
#include <limits>

namespace mln::sync {

inline constexpr std::uint64_t no_seek_request = std::numeric_limits<std::uint64_t>::max();

struct PositionReport {
  std::atomic<std::uint64_t> frames_played{0};
  std::atomic<std::uint64_t> seek_request{no_seek_request};
  std::atomic<bool> playing{false};
  std::atomic<bool> ended{false};

  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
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

}  // namespace mln::sync
