/*
 * Converts between milliseconds and beats by way of a fractional index into a sorted beat list.
 * The index is linear between neighbouring beats and runs on at the mean period beyond both ends.
 * The constructor finds the origin's index once, and subtracting or adding it makes the origin
 * beat 0. Uniform grids skip the search, while tracked lists are first filtered, sorted and
 * thinned, and refused if too few beats remain or their period is out of range.
 */
#include "core/bar_grid/bar_grid.hpp"

#include <algorithm>
#include <cmath>

namespace mln::bar_grid {
namespace {

constexpr double kShortestPeriodMs = 200.0;
constexpr double kLongestPeriodMs = 3000.0;
constexpr double kClosestBeatsMs = 1.0;

// The intervals sum to last minus first, so two beats are the least it can take.
double mean_period(std::span<const double> beats) noexcept {
  return (beats.back() - beats.front()) / static_cast<double>(beats.size() - 1);
}

}  // namespace

// The period reads beats_, which is declared first and so already holds the moved list. index_at
// needs both, so the origin's index comes last.
BarGrid::BarGrid(std::vector<double> beats, double origin_ms, bool uniform)
    : beats_(std::move(beats)), period_ms_(mean_period(beats_)), origin_ms_(origin_ms), uniform_(uniform) {
  origin_index_ = index_at(origin_ms);
}

BarGrid BarGrid::uniform(double bpm, double origin_ms) {
  if (!std::isfinite(bpm) || !(bpm > 0.0)) bpm = 120.0;
  if (!std::isfinite(origin_ms)) origin_ms = 0.0;
  const double period = 60000.0 / bpm;
  BarGrid grid({origin_ms, origin_ms + period}, origin_ms, true);
  // Far from 0 the two beats can round to one time and their mean to 0: the
  // grid runs from its origin at the tempo's own period.
  grid.period_ms_ = period;
  grid.origin_index_ = 0.0;
  return grid;
}

std::optional<BarGrid> BarGrid::from_beats(std::vector<double> beats_ms, double origin_ms) {
  // Must precede the sort, since a NaN has no consistent order.
  std::erase_if(beats_ms, [](double b) { return !std::isfinite(b) || b < 0.0; });
  std::sort(beats_ms.begin(), beats_ms.end());
  std::vector<double> kept;
  kept.reserve(beats_ms.size());
  for (const double b : beats_ms) {
    // Measured from the last beat kept: 0, 0.6, 1.2 keeps 0 and 1.2. The gap also keeps index_at
    // from dividing by zero.
    if (kept.empty() || b - kept.back() >= kClosestBeatsMs) kept.push_back(b);
  }
  if (kept.size() < 2) return std::nullopt;
  const double period = mean_period(kept);
  if (!(period >= kShortestPeriodMs && period <= kLongestPeriodMs)) return std::nullopt;
  if (!std::isfinite(origin_ms)) origin_ms = 0.0;
  return BarGrid(std::move(kept), origin_ms, false);
}

double BarGrid::index_at(double ms) const noexcept {
  if (uniform_ || ms <= beats_.front()) return (ms - beats_.front()) / period_ms_;
  const double last = static_cast<double>(beats_.size() - 1);
  if (ms >= beats_.back()) return last + (ms - beats_.back()) / period_ms_;
  const auto above = std::upper_bound(beats_.begin(), beats_.end(), ms);
  // Here ms lies strictly inside the list, so beat i + 1 exists. With beats 0, 500, 1100, 800 ms
  // gives 1 + 300 / 600 = 1.5.
  const auto i = static_cast<std::size_t>(above - beats_.begin()) - 1;
  return static_cast<double>(i) + (ms - beats_[i]) / (beats_[i + 1] - beats_[i]);
}

double BarGrid::time_at_index(double index) const noexcept {
  if (uniform_ || index <= 0.0) return beats_.front() + index * period_ms_;
  const double last = static_cast<double>(beats_.size() - 1);
  if (index >= last) return beats_.back() + (index - last) * period_ms_;
  const double whole = std::floor(index);
  const auto i = static_cast<std::size_t>(whole);
  return beats_[i] + (index - whole) * (beats_[i + 1] - beats_[i]);
}

double BarGrid::beat_at(double ms) const noexcept { return index_at(ms) - origin_index_; }

double BarGrid::time_at(double beat) const noexcept { return time_at_index(beat + origin_index_); }

bool is_uniform(std::span<const double> beats_ms, double tolerance_ms) noexcept {
  if (beats_ms.size() < 2) return false;
  const double period = mean_period(beats_ms);
  for (std::size_t i = 0; i < beats_ms.size(); ++i) {
    const double expected = beats_ms.front() + static_cast<double>(i) * period;
    // Negated so that a NaN also fails.
    if (!(std::abs(beats_ms[i] - expected) <= tolerance_ms)) return false;
  }
  return true;
}

}  // namespace mln::bar_grid
