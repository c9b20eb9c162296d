/*
 * Detects stops by comparing elapsed time with the playing time of the frames taken. A rise in
 * that lag is first held as a suspect, and becomes a stop only if its lowest lag stays high until
 * it settles. The first callback must set the start time and floor before any lag means anything.
 */
#include "core/device/output_stops.hpp"

#include <algorithm>

namespace mln::device {

double OutputStopWatch::lag_ns(MonotonicInstant now) const noexcept {
  const double elapsed = std::chrono::duration<double, std::nano>(now - *start_).count();
  return elapsed - static_cast<double>(taken_) * 1e9 / static_cast<double>(rate_);
}

std::optional<OutputStop> OutputStopWatch::observe(MonotonicInstant now, std::uint64_t frames,
                                                   std::uint64_t underruns) noexcept {
  if (!start_) {
    start_ = now;
    window_start_ = now;
    taken_ = frames;
    // Needs start_ and taken_ set first. 480 frames at 48000 give a floor of -10 ms; a next
    // callback of 480 at 310 ms lags 290 ms, a rise of 300.
    floor_ = lag_ns(now);
    underruns_seen_ = underruns;
    return std::nullopt;
  }
  taken_ += frames;
  const double lag = lag_ns(now);
  const double min_rise = std::chrono::duration<double, std::nano>(output_stop_min).count();
  std::optional<OutputStop> stop;
  if (suspect_since_ && lag - suspect_min_ >= min_rise) {
    // It stopped again before it played on: one stop, as it sounds.
    suspect_since_ = now;
    suspect_min_ = lag;
  } else if (suspect_since_) {
    suspect_min_ = std::min(suspect_min_, lag);
    if (now - *suspect_since_ >= output_stop_settle) {
      if (suspect_min_ - floor_ >= min_rise) {
        stop = OutputStop{std::chrono::nanoseconds(static_cast<std::int64_t>(suspect_min_ - floor_)),
                          underruns - suspect_underruns_};
        floor_ = suspect_min_;
      }
      suspect_since_.reset();
      window_start_ = now;
      window_min_ = lag;
    }
  } else if (lag - floor_ >= min_rise) {
    suspect_since_ = now;
    suspect_min_ = lag;
    // Still the previous callback's count, so underruns first reported with this rise belong to
    // the stop.
    suspect_underruns_ = underruns_seen_;
  } else {
    floor_ = std::min(floor_, lag);
    window_min_ = std::min(window_min_, lag);
    if (now - window_start_ >= output_stop_floor_window) {
      // Only raises the floor; falls were followed at once above.
      floor_ = std::max(floor_, window_min_);
      window_min_ = lag;
      window_start_ = now;
    }
  }
  underruns_seen_ = underruns;
  return stop;
}

}  // namespace mln::device
