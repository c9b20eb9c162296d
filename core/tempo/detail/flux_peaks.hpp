#pragma once
// The peak picker both onset detectors share.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mln::tempo::detail {

// Flux indices k (ascending) whose value is a peak above `threshold`: an
// interior value at least its right neighbour and above its left one; the
// first value when at least the second; the last when above the one before.
// A single value is never a peak. NaN values never are either.
std::vector<std::size_t> pick_flux_peaks(std::span<const float> flux, float threshold);

// Keeps the first of the ascending positions and every later one at least
// `min_gap` after the last one kept.
std::vector<std::uint64_t> thin_onsets(std::span<const std::uint64_t> sorted,
                                       std::uint64_t min_gap);

}  // namespace mln::tempo::detail
