#pragma once
// The shared health record of one output: a status byte that the stream's
// error callback and the output worker store without locking, and the latest
// warning text, which only the output worker writes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace mln::device {

enum class HealthStatus : std::uint8_t {
  Healthy = 0,
  DeviceLost = 1,
  BackendError = 2,
  NoPlaybackClock = 3,
  ClockPending = 4,
};

struct OutputHealth {
  explicit OutputHealth(std::uint8_t initial = 0) noexcept : status(initial) {}
  explicit OutputHealth(HealthStatus initial) noexcept : status(static_cast<std::uint8_t>(initial)) {}

  std::atomic<std::uint8_t> status;
  // Times the device ran dry and the stream recovered; only grows.
  std::atomic<std::uint64_t> underruns{0};
  // Stops of output_stop_min or more (see OutputStopWatch), their length in
  // all, and the underruns that fell within them; only grow.
  std::atomic<std::uint64_t> stops{0};
  std::atomic<std::uint64_t> stopped_ns{0};
  std::atomic<std::uint64_t> underruns_in_stops{0};
  std::mutex message_mutex;
  std::optional<std::string> latest_message;  // under message_mutex

  static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
};

// Created by the output start: status 4 (clock pending) when the clock
// check runs, else 0.
std::shared_ptr<OutputHealth> make_output_health(bool clock_check);

// The reader's text for a status byte; none for 0 and 4.
// Thread: any. Realtime-safe: no (builds a string).
std::optional<std::string> health_message(std::uint8_t status);

// Replaces the latest message. Thread: output worker. Realtime-safe: no.
void set_health_message(OutputHealth& health, std::string text);

// The latest message, if any. Thread: any. Realtime-safe: no.
std::optional<std::string> latest_health_message(OutputHealth& health);

}  // namespace mln::device
