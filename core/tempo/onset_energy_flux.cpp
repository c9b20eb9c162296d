/*
 * Finds onsets in the time signal by following the loudness of overlapping or adjacent frames.
 * Each frame is reduced to its RMS, the positive steps between neighbouring frames form the flux,
 * and flux peaks above a threshold relative to the largest step become sample positions. Signals
 * too short for two frames, or without a real rise, give an empty list rather than an error.
 */
#include "core/tempo/onset_energy_flux.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/tempo/detail/flux_peaks.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/cancel/thread_cancel.hpp"

namespace mln::tempo {

Result<std::vector<std::uint64_t>, DspError> detect_energy_flux_onsets(
    std::span<const float> samples, std::uint64_t frame_size, std::uint64_t hop_size,
    float threshold_db) {
  const auto target = log_target::kEnergyFlux;
  if (samples.empty()) return std::vector<std::uint64_t>{};
  if (frame_size == 0) return invalid_input("Frame size must be > 0");
  if (hop_size == 0) return invalid_input("Hop size must be > 0");

  const std::uint64_t length = samples.size();
  if (length < frame_size) {
    log_warn(target, [&] {
      return fmt::format("Frame size ({}) larger than audio length ({}), returning empty onsets",
                         frame_size, length);
    });
    return std::vector<std::uint64_t>{};
  }
  log_debug(target, [&] {
    return fmt::format("Detecting energy flux onsets: {} samples, frame={}, hop={}, threshold={} dB",
                       length, frame_size, hop_size, plain_text(threshold_db));
  });
  // A second frame would not fit, so there is no step to measure. The subtraction relies on the
  // length check above.
  if (length - frame_size < hop_size) return std::vector<std::uint64_t>{};

  // Counts only frames that lie wholly inside the signal, which keeps every subspan below in
  // range. For 10 samples, frame 4 and hop 3 this gives 3 frames, starting at 0, 3 and 6.
  const std::uint64_t frames = (length - frame_size) / hop_size + 1;
  std::vector<float> energy;
  energy.reserve(frames);
  for (std::uint64_t i = 0; i < frames; ++i) {
    cancel::interruption_point();
    float sum = 0.0f;
    for (const float x : samples.subspan(i * hop_size, frame_size)) sum += x * x;
    energy.push_back(std::sqrt(sum / static_cast<float>(frame_size)));
  }

  std::vector<float> flux(frames - 1);
  float largest = 0.0f;
  for (std::uint64_t k = 0; k + 1 < frames; ++k) {
    const float rise = energy[k + 1] - energy[k];
    flux[k] = rise > 0.0f ? rise : 0.0f;  // NaN counts as no rise
    largest = std::max(largest, flux[k]);
  }
  // The threshold scales with the largest rise, so without this exit rounding noise in a steady or
  // silent signal could count as peaks.
  if (largest <= 1e-10f) {
    log_debug(target, [] {
      return std::string("All energy flux values are zero or negative, no onsets detected");
    });
    return std::vector<std::uint64_t>{};
  }

  // An amplitude ratio, hence the 20: -20 dB puts the threshold at a tenth of the largest rise.
  const float threshold = std::pow(10.0f, threshold_db / 20.0f) * largest;
  log_debug(target, [&] {
    return fmt::format("Energy flux: max={}, threshold={} ({} dB)", plain_text(largest),
                       plain_text(threshold), plain_text(threshold_db));
  });

  std::vector<std::uint64_t> picks;
  for (const std::size_t k : detail::pick_flux_peaks(flux, threshold)) {
    // Flux k lies between frames k and k + 1, and the onset is placed at the start of the later
    // one: k = 3 with hop 512 gives 2048.
    const std::uint64_t onset = (k + 1) * hop_size;
    if (onset < length) picks.push_back(onset);
  }
  // Thinning compares each pick with the one kept before it, so the picks must ascend.
  std::sort(picks.begin(), picks.end());

  const std::vector<std::uint64_t> onsets = detail::thin_onsets(picks, hop_size / 2);
  log_debug(target, [&] { return fmt::format("Energy flux detected {} onsets", onsets.size()); });
  return onsets;
}

}  // namespace mln::tempo
