/*
 * Finds onsets where the shape of the spectrum changes, regardless of loudness. Each spectrum is
 * scaled to a peak of 1 and compared bin by bin with the one before; the rises are combined into
 * one flux value per step, and peaks above a percentile of the flux become frame indices. Because
 * of the scaling, {2, 4} followed by {4, 8} gives no flux at all.
 */
#include "core/tempo/onset_spectral_flux.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/tempo/detail/flux_peaks.hpp"
#include "core/tempo/float_order.hpp"
#include "core/tempo/log_targets.hpp"

namespace mln::tempo {

namespace {

// Writes the scaled spectrum into `out`, reusing its storage. A nearly silent spectrum becomes all
// zeros, since dividing by a tiny maximum would blow noise up to full scale.
void normalise_into(std::span<const float> spectrum, std::vector<float>& out) {
  float largest = 0.0f;
  for (const float m : spectrum) largest = std::max(largest, m);
  out.assign(spectrum.begin(), spectrum.end());
  if (largest <= 1e-10f) {
    std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  for (float& m : out) m /= largest;
}

}  // namespace

Result<std::vector<std::uint64_t>, DspError> detect_spectral_flux_onsets(
    std::span<const std::vector<float>> spectra, float threshold_percentile) {
  const auto target = log_target::kSpectralFlux;
  if (spectra.empty()) return std::vector<std::uint64_t>{};
  if (!(threshold_percentile >= 0.0f && threshold_percentile <= 1.0f)) {
    return invalid_input(fmt::format("Threshold percentile must be in [0, 1], got {}",
                                     plain_text(threshold_percentile)));
  }
  // The flux loop indexes two neighbouring spectra with one bin count, so unequal lengths must be
  // turned away first.
  const auto bins = check_frame_bins(spectra);
  if (!bins) return std::unexpected(bins.error());
  if (spectra.size() == 1) return std::vector<std::uint64_t>{};
  log_debug(target, [&] {
    return fmt::format(
        "Detecting spectral flux onsets: {} frames, {} bins per frame, threshold_percentile={}",
        spectra.size(), *bins, plain_text(threshold_percentile));
  });

  std::vector<float> flux;
  flux.reserve(spectra.size() - 1);
  std::vector<float> previous;
  std::vector<float> current;
  normalise_into(spectra[0], previous);
  for (std::size_t i = 1; i < spectra.size(); ++i) {
    normalise_into(spectra[i], current);
    float sum = 0.0f;
    for (std::size_t k = 0; k < current.size(); ++k) {
      const float rise = current[k] - previous[k];
      // Falling bins are left out, so a sound that fades adds nothing. A NaN difference fails the
      // test as well and stays out of the sum.
      if (rise > 0.0f) sum += rise * rise;
    }
    flux.push_back(std::sqrt(sum));
    // The current spectrum becomes the previous one without a copy; the older buffer is
    // overwritten in the next round.
    std::swap(previous, current);
  }

  std::vector<float> sorted = flux;
  std::stable_sort(sorted.begin(), sorted.end(), less_nan_last);
  const std::size_t count = sorted.size();
  const auto at = static_cast<std::size_t>(
      std::floor(static_cast<float>(count) * threshold_percentile));
  // With 4 flux values and a percentile of 0.5 this is index 2. A percentile of 1 gives index 4,
  // which the cap brings back to the last value.
  const float threshold = sorted[std::min(at, count - 1)];
  float largest = 0.0f;
  for (const float f : flux) largest = std::max(largest, f);
  log_debug(target, [&] {
    return fmt::format("Spectral flux: max={}, threshold={} ({}th percentile)", plain_text(largest),
                       plain_text(threshold), plain_text(threshold_percentile));
  });

  std::vector<std::uint64_t> onsets;
  // Flux k compares spectra k and k + 1, and the later one is the onset frame.
  for (const std::size_t k : detail::pick_flux_peaks(flux, threshold)) onsets.push_back(k + 1);
  std::sort(onsets.begin(), onsets.end());
  onsets.erase(std::unique(onsets.begin(), onsets.end()), onsets.end());
  log_debug(target, [&] { return fmt::format("Spectral flux detected {} onsets", onsets.size()); });
  return onsets;
}

}  // namespace mln::tempo
