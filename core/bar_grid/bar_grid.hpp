#pragma once
// The beats the bars are laid on, and the bars: bar 1 starts at the origin,
// four beats to the bar, bars before it count down from 0.
//
//   BarGrid                one beat list (tracked or uniform) and bar 1
//   BarGrid::uniform       beats at one tempo through the origin
//   BarGrid::from_beats    a beat list; beyond its ends it runs on at its period
//   beat_at, time_at       milliseconds <-> beats from bar 1
//   bar_start_ms           where a bar starts as every view draws it
//
// Thread: any. Realtime-safe: no (the beat list is a vector).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mln::bar_grid {

inline constexpr double kBeatsPerBar = 4.0;

class BarGrid {
 public:
  // Beats every 60000 / bpm ms, one of them at `origin_ms`. A tempo that is
  // not finite or not positive counts as 120.
  static BarGrid uniform(double bpm, double origin_ms);
  // Beat times in ms; non-finite and negative ones are dropped, the rest
  // sorted, and a beat closer than 1 ms to the one before it dropped. None
  // for fewer than two beats or a mean period outside 200..3000 ms
  // (300..20 BPM): such a list is not a grid.
  static std::optional<BarGrid> from_beats(std::vector<double> beats_ms, double origin_ms);

  // The mean interval of the beat list.
  double period_ms() const noexcept { return period_ms_; }
  double bpm() const noexcept { return 60000.0 / period_ms_; }
  double origin_ms() const noexcept { return origin_ms_; }
  std::span<const double> beats_ms() const noexcept { return beats_; }

  // Beats from bar 1's start, negative before it; piecewise linear between
  // the listed beats, at the period beyond them.
  double beat_at(double ms) const noexcept;
  double time_at(double beat) const noexcept;
  // Bar 1 at the origin, 0 the bar before it.
  double bar_start_ms(std::int64_t bar) const noexcept {
    return time_at(kBeatsPerBar * static_cast<double>(bar - 1));
  }

  friend bool operator==(const BarGrid&, const BarGrid&) = default;

 private:
  BarGrid(std::vector<double> beats, double origin_ms, bool uniform);
  double index_at(double ms) const noexcept;  // fractional position in the list
  double time_at_index(double index) const noexcept;

  std::vector<double> beats_;  // two or more, strictly increasing
  double period_ms_ = 500.0;
  double origin_ms_ = 0.0;
  double origin_index_ = 0.0;
  bool uniform_ = false;  // one period throughout: the list is its first two beats
};

// Whether the beats lie within `tolerance_ms` of first + i * period.
bool is_uniform(std::span<const double> beats_ms, double tolerance_ms) noexcept;

}  // namespace mln::bar_grid
