/*
 * Converts silence regions between rates, puts them in order and answers for a playback position
 * whether it is silent and whether a region was just entered. The gate relies on the output of
 * prepare_silence_regions: its search needs ascending starts, and its silence test looks at one
 * region only. The gate also remembers the previous lookup, so each answer depends on the order of
 * calls.
 */
#include "core/playback/silence_schedule.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base/int128.hpp"

namespace mln::playback {

std::string SilenceScheduleError::message() const {
  // The numbers a to d change meaning with the kind, so whoever builds an error must fill them in
  // the order its case prints them.
  switch (kind) {
    case Kind::NonPositiveRates:
      return fmt::format("track silence timeline needs positive rates (source {}, output {})", a, b);
    case Kind::ConversionOverflow: return "track silence timeline conversion overflows";
    case Kind::RepeatedTrack: return fmt::format("track silence schedule repeats track {}", a);
    case Kind::AfterFirstRender: return "track silence regions must be set before the first render";
    case Kind::TrackIndexOutOfRange:
      return fmt::format("track silence index {} is outside the {} prepared tracks", a, b);
    case Kind::TooManyRegions: return fmt::format("track silence has {} regions; the maximum is {}", a, b);
    case Kind::InvalidRegion:
      return fmt::format("track silence region {} [{}, {}) must be nonempty and within {} frames", a, b, c, d);
  }
  return {};
}

std::expected<std::vector<SilenceRegion>, SilenceScheduleError> convert_silence_regions(
    std::span<const SilenceRegion> regions, std::uint32_t source_rate, std::uint32_t output_rate) {
  if (source_rate == 0) return std::unexpected(SilenceScheduleError{SilenceScheduleError::Kind::NonPositiveRates, source_rate, output_rate});
  auto convert = [&](std::uint64_t x, std::uint64_t& out) {
    // Adding half the divisor rounds to the nearest frame: 100 at 44100 becomes 108.84 at 48000,
    // stored as 109. The 128-bit product cannot overflow; only the quotient may exceed 64 bits.
    const uint128_t q = (static_cast<uint128_t>(x) * output_rate + source_rate / 2) / source_rate;
    if (q > UINT64_MAX) return false;
    out = static_cast<std::uint64_t>(q);
    return true;
  };
  std::vector<SilenceRegion> out(regions.size());
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (!convert(regions[i].start, out[i].start) || !convert(regions[i].end, out[i].end)) {
      return std::unexpected(SilenceScheduleError{SilenceScheduleError::Kind::ConversionOverflow});
    }
  }
  return out;
}

std::expected<std::vector<SilenceRegion>, SilenceScheduleError> prepare_silence_regions(
    std::vector<SilenceRegion> regions, std::uint64_t frames) {
  using K = SilenceScheduleError::Kind;
  if (regions.size() > max_silence_regions) {
    return std::unexpected(SilenceScheduleError{K::TooManyRegions, regions.size(), max_silence_regions});
  }
  // Runs before the sort so that the reported index is the caller's own.
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const SilenceRegion& r = regions[i];
    if (r.start >= r.end || r.end > frames) {
      return std::unexpected(SilenceScheduleError{K::InvalidRegion, i, r.start, r.end, frames});
    }
  }
  std::sort(regions.begin(), regions.end(), [](const SilenceRegion& x, const SilenceRegion& y) {
    return x.start != y.start ? x.start < y.start : x.end < y.end;
  });
  std::vector<SilenceRegion> merged;
  merged.reserve(regions.size());
  for (const SilenceRegion& r : regions) {
    // Touching regions merge too: [0, 10) and [10, 20) become [0, 20), so crossing 10 is no new
    // entry. The max keeps the outer end when one region lies inside another.
    if (!merged.empty() && r.start <= merged.back().end) {
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

std::uint64_t count_region_starts(std::span<const SilenceRegion> regions, double position) noexcept {
  // NaN compares false with every start, so the search would otherwise count all regions.
  if (std::isnan(position)) return 0;
  const auto it = std::upper_bound(regions.begin(), regions.end(), position,
                                   [](double p, const SilenceRegion& r) { return p < static_cast<double>(r.start); });
  return static_cast<std::uint64_t>(it - regions.begin());
}

GateAnswer silence_gate_lookup(SilenceGate& gate, double position) noexcept {
  if (gate.regions.empty()) return {};
  const std::uint64_t k = count_region_starts(gate.regions, position);
  // Regions are disjoint and sorted, so only the last one started can contain the position.
  const bool silent = k > 0 && position < static_cast<double>(gate.regions[k - 1].end);
  // Moving forward, a region counts as entered when its start was passed, even if it was skipped
  // whole: with [10, 20), going from 5 to 25 gives entered but not silent. On the first lookup or
  // after a jump back, landing inside a region counts instead.
  const bool entered = (gate.has_last && position >= gate.last_position) ? k > gate.last_index : silent;
  gate.has_last = true;
  gate.last_position = position;
  gate.last_index = k;
  return {silent, entered};
}

}  // namespace mln::playback
