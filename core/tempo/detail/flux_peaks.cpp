/*
 * Finds local maxima of a flux curve and thins ascending positions to a minimum spacing, each in
 * one forward pass.
 */
#include "core/tempo/detail/flux_peaks.hpp"

namespace mln::tempo::detail {

std::vector<std::size_t> pick_flux_peaks(std::span<const float> f, float threshold) {
  std::vector<std::size_t> peaks;
  const std::size_t d = f.size();
  if (d < 2) return peaks;
  if (f[0] > threshold && f[0] >= f[1]) peaks.push_back(0);
  for (std::size_t k = 1; k + 1 < d; ++k) {
    // On a plateau only the left edge passes: in 0, 5, 5, 0 index 1 is taken and index 2 fails the
    // strict left test.
    if (f[k] >= f[k + 1] && f[k] > f[k - 1] && f[k] > threshold) peaks.push_back(k);
  }
  if (f[d - 1] > threshold && f[d - 1] > f[d - 2]) peaks.push_back(d - 1);
  return peaks;  // built in index order, so already ascending
}

std::vector<std::uint64_t> thin_onsets(std::span<const std::uint64_t> sorted,
                                       std::uint64_t min_gap) {
  std::vector<std::uint64_t> kept;
  for (const std::uint64_t p : sorted) {
    // Ascending input keeps this unsigned difference from wrapping.
    if (kept.empty() || p - kept.back() >= min_gap) kept.push_back(p);
  }
  return kept;
}

}  // namespace mln::tempo::detail
