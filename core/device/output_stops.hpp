#pragma once
// Stops of an output: times the device took no frames while the clock ran
// on. A sound server's stall is no ALSA underrun, so the frames the device
// took are held against the callback's own clock: while the device plays,
// (time since the first callback) - (frames taken / rate) keeps to a floor
// within one device buffer; a stop raises it by the stop's length for good.
// A rise of output_stop_min or more that still stands once the device has
// caught up and played on for output_stop_settle is one stop of that
// length; a second rise before that is the same stop. The floor
// follows a drifting device clock: each output_stop_floor_window it moves to
// the lowest lag of the window before.

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/device/backend.hpp"

namespace mln::device {

inline constexpr std::chrono::milliseconds output_stop_min{100};
inline constexpr std::chrono::milliseconds output_stop_settle{100};
inline constexpr std::chrono::seconds output_stop_floor_window{10};

struct OutputStop {
  std::chrono::nanoseconds length{0};
  std::uint64_t underruns = 0;  // underruns the stream reported within it
  friend bool operator==(const OutputStop&, const OutputStop&) = default;
};

class OutputStopWatch {
 public:
  explicit OutputStopWatch(std::uint32_t rate) noexcept : rate_(rate == 0 ? 1 : rate) {}

  // One callback at `now` taking `frames`; `underruns` is the stream's count
  // so far. Returns the stop that this callback settles, if any.
  // Thread: stream. Realtime-safe: yes.
  std::optional<OutputStop> observe(MonotonicInstant now, std::uint64_t frames, std::uint64_t underruns) noexcept;

 private:
  double lag_ns(MonotonicInstant now) const noexcept;

  std::uint32_t rate_;
  std::optional<MonotonicInstant> start_;
  std::uint64_t taken_ = 0;
  double floor_ = 0.0;
  double window_min_ = std::numeric_limits<double>::infinity();
  MonotonicInstant window_start_{};
  std::uint64_t underruns_seen_ = 0;
  // A rise under watch: since when, its lowest lag, the underruns before it.
  std::optional<MonotonicInstant> suspect_since_;
  double suspect_min_ = 0.0;
  std::uint64_t suspect_underruns_ = 0;
};

}  // namespace mln::device
