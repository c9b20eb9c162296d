/*
 * Detects onsets in spectrogram frames and splits a spectrogram into harmonic and percussive
 * parts. Both detectors reduce each frame to one strength, take the positive steps between frames,
 * set a threshold from the sorted steps and turn the peaks into frame indices; they differ in the
 * strength formula and in their input checks. The separation runs on its own, and its percussive
 * part is the intended input of the energy-based detector. The flux helpers rely on the detectors
 * having returned early for fewer than two frames.
 */
#include "core/tempo/onset_hfc_hpss.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/tempo/detail/flux_peaks.hpp"
#include "core/tempo/float_order.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/magnitude_frames.hpp"
#include "core/cancel/thread_cancel.hpp"

namespace mln::tempo {

namespace {

// The condition is written as a negated range test so that NaN, which fails both comparisons, is
// rejected too.
Result<void, DspError> check_percentile(float p) {
  if (!(p >= 0.0f && p <= 1.0f)) {
    return invalid_input(
        fmt::format("Threshold percentile must be in [0, 1], got {}", plain_text(p)));
  }
  return {};
}

// The step a peak is measured against, and the largest step, which the detectors only log.
struct FluxThreshold {
  float threshold = 0.0f;
  float largest = 0.0f;
};

// Element i is the step from frame i to frame i + 1. The input must not be empty, or size() - 1
// would wrap around.
std::vector<float> rises(std::span<const float> strength) {
  std::vector<float> d;
  d.reserve(strength.size() - 1);
  for (std::size_t i = 0; i + 1 < strength.size(); ++i) {
    const float diff = strength[i + 1] - strength[i];
    d.push_back(diff > 0.0f ? diff : 0.0f);  // NaN counts as no rise
  }
  return d;
}

// Picks the value at floor(n * percentile) of the sorted flux: with 8 values and 0.75 that is
// index 6, the second largest. A percentile of 1 would land on n, so the index is capped at n - 1
// and the threshold becomes the largest step. The flux must hold at least one value.
FluxThreshold threshold_of(std::span<const float> flux, float percentile) {
  std::vector<float> sorted(flux.begin(), flux.end());
  std::sort(sorted.begin(), sorted.end(), less_nan_last);
  const std::size_t n = sorted.size();
  const float at = std::floor(static_cast<float>(n) * percentile);
  const std::size_t index = std::min(at > 0.0f ? static_cast<std::size_t>(at) : 0, n - 1);
  return {sorted[index], sorted[n - 1]};
}

std::vector<std::uint64_t> peaks_as_frames(std::span<const float> flux, float threshold) {
  std::vector<std::uint64_t> onsets;
  // The step at i leads into frame i + 1, so that frame is reported and frame 0 never is.
  for (const std::size_t i : detail::pick_flux_peaks(flux, threshold)) onsets.push_back(i + 1);
  std::sort(onsets.begin(), onsets.end());
  onsets.erase(std::unique(onsets.begin(), onsets.end()), onsets.end());
  return onsets;
}

// The median of a cut window: the middle value, or the mean of the two
// middle values for an even count. Reorders `w`.
float window_median(std::vector<float>& w) {
  const std::size_t n = w.size();
  const auto mid = w.begin() + static_cast<std::ptrdiff_t>(n / 2);
  // Only the upper middle is put in its sorted place. Everything before it is no larger but
  // unordered, so for an even count the lower middle is the maximum of that front part: {4, 1, 3,
  // 2} gives 3 and 2, hence 2.5. The window must not be empty.
  std::nth_element(w.begin(), mid, w.end(), less_nan_last);
  if (n % 2 == 1) return *mid;
  const float upper = *mid;
  const float lower = *std::max_element(w.begin(), mid, less_nan_last);
  return (lower + upper) * 0.5f;
}

}  // namespace

Result<std::vector<std::uint64_t>, DspError> detect_hfc_onsets(
    std::span<const std::vector<float>> frames, std::uint32_t sample_rate,
    float threshold_percentile) {
  const auto target = log_target::kHfc;
  // An empty spectrogram is accepted before the other arguments are checked, while a single frame
  // is only accepted after them.
  if (frames.empty()) return std::vector<std::uint64_t>{};
  if (sample_rate == 0) return invalid_input("Sample rate must be > 0");
  if (auto p = check_percentile(threshold_percentile); !p) return std::unexpected(p.error());
  const auto bins = check_frame_bins(frames);
  if (!bins) return std::unexpected(bins.error());
  if (frames.size() == 1) return std::vector<std::uint64_t>{};
  log_debug(target, [&] {
    return fmt::format(
        "Detecting HFC onsets: {} frames, {} bins per frame, sample_rate={} Hz, "
        "threshold_percentile={:.2f}",
        frames.size(), *bins, sample_rate, threshold_percentile);
  });
  std::vector<float> strength;
  strength.reserve(frames.size());
  for (const auto& frame : frames) {
    float s = 0.0f;
    // Bin 0 has weight 0 and adds nothing. A frame {5, 1, 2} has strength 0 + 1 + 8 = 9.
    for (std::size_t k = 0; k < frame.size(); ++k) s += (static_cast<float>(k) * frame[k]) * frame[k];
    strength.push_back(s);
  }
  const std::vector<float> flux = rises(strength);
  const FluxThreshold t = threshold_of(flux, threshold_percentile);
  log_debug(target, [&] {
    return fmt::format("HFC flux: max={:.6f}, threshold={:.6f} ({}th percentile)", t.largest,
                       t.threshold, plain_text(threshold_percentile));
  });
  auto onsets = peaks_as_frames(flux, t.threshold);
  log_debug(target, [&] { return fmt::format("HFC detected {} onsets", onsets.size()); });
  return onsets;
}

// Differs from the HFC detector in weighting all bins equally. Each frame is summed on its own, so
// frames of different lengths do no harm here and an empty frame simply has strength 0.
Result<std::vector<std::uint64_t>, DspError> detect_hpss_onsets(
    std::span<const std::vector<float>> frames, float threshold_percentile) {
  const auto target = log_target::kHpss;
  if (frames.empty()) return std::vector<std::uint64_t>{};
  if (auto p = check_percentile(threshold_percentile); !p) return std::unexpected(p.error());
  if (frames.size() == 1) return std::vector<std::uint64_t>{};
  log_debug(target, [&] {
    return fmt::format("Detecting HPSS onsets: {} frames, threshold_percentile={:.2f}",
                       frames.size(), threshold_percentile);
  });
  std::vector<float> strength;
  strength.reserve(frames.size());
  for (const auto& frame : frames) {
    float s = 0.0f;
    for (const float x : frame) s += x * x;
    strength.push_back(s);
  }
  const std::vector<float> flux = rises(strength);
  const FluxThreshold t = threshold_of(flux, threshold_percentile);
  log_debug(target, [&] {
    return fmt::format("HPSS energy flux: max={:.6f}, threshold={:.6f} ({}th percentile)",
                       t.largest, t.threshold, plain_text(threshold_percentile));
  });
  auto onsets = peaks_as_frames(flux, t.threshold);
  log_debug(target, [&] { return fmt::format("HPSS detected {} onsets", onsets.size()); });
  return onsets;
}

Result<HpssComponents, DspError> hpss_separate(std::span<const std::vector<float>> frames,
                                               std::size_t margin) {
  const auto target = log_target::kHpss;
  constexpr int kIterations = 10;
  if (frames.empty()) return invalid_input("Empty spectrogram");
  if (frames[0].empty()) return invalid_input("Empty frames");
  // The median windows index every frame with this one bin count, so all frames must match it.
  const std::size_t bins = frames[0].size();
  for (std::size_t j = 1; j < frames.size(); ++j) {
    if (frames[j].size() != bins) {
      return invalid_input(
          fmt::format("Inconsistent frame lengths: frame 0 has {} bins, frame {} has {} bins", bins,
                      j, frames[j].size()));
    }
  }
  const std::size_t count = frames.size();
  log_debug(target, [&] {
    return fmt::format("HPSS decomposition: {} frames, {} bins, margin={}, iterations={}", count,
                       bins, margin, kIterations);
  });
  // Both parts start as full copies of the input and are refined together from there.
  HpssComponents c{{frames.begin(), frames.end()}, {frames.begin(), frames.end()}};
  std::vector<std::vector<float>> h_med(count, std::vector<float>(bins));
  std::vector<std::vector<float>> p_med(count, std::vector<float>(bins));
  std::vector<float> window;
  window.reserve(2 * margin + 1);
  // Each iteration has two passes. The first takes all medians from the previous estimates, the
  // second overwrites the estimates. Merging them would let frames already updated leak into the
  // time windows of later frames.
  for (int t = 1; t <= kIterations; ++t) {
    for (std::size_t j = 0; j < count; ++j) {
      cancel::interruption_point();
      // The time window stays inside the spectrogram: with margin 2, frame 0 uses frames 0 to 2
      // and frame 5 uses frames 3 to 7. It always contains frame j, so the median has at least one
      // value.
      const std::size_t lo = saturating_sub(j, margin);
      const std::size_t hi = std::min(count, j + margin + 1);
      for (std::size_t k = 0; k < bins; ++k) {
        window.clear();
        for (std::size_t q = lo; q < hi; ++q) window.push_back(c.harmonic[q][k]);
        h_med[j][k] = window_median(window);
      }
      for (std::size_t k = 0; k < bins; ++k) {
        const std::size_t klo = saturating_sub(k, margin);
        const std::size_t khi = std::min(bins, k + margin + 1);
        // Percussive neighbours lie side by side in one frame and are copied as a block; the
        // harmonic ones above have to be collected across frames.
        window.assign(c.percussive[j].begin() + static_cast<std::ptrdiff_t>(klo),
                      c.percussive[j].begin() + static_cast<std::ptrdiff_t>(khi));
        p_med[j][k] = window_median(window);
      }
    }
    float change = 0.0f;
    for (std::size_t j = 0; j < count; ++j) {
      for (std::size_t k = 0; k < bins; ++k) {
        const float h = h_med[j][k];
        const float p = p_med[j][k];
        const float s = frames[j][k];
        float nh = s * 0.5f;
        float np = s * 0.5f;
        // The medians only set the proportions; what is shared out is always the input value, so
        // the parts keep adding up to it apart from rounding. With h = 3, p = 1 and s = 8 they
        // become 6 and 2. When both medians are close to zero the ratio means nothing and the
        // value is halved.
        if (h + p > 1e-10f) {
          nh = h / (h + p) * s;
          np = p / (h + p) * s;
        }
        // fmax ignores a NaN operand, so a NaN cell does not disturb the convergence test.
        change = std::fmax(change, std::fabs(nh - c.harmonic[j][k]));
        change = std::fmax(change, std::fabs(np - c.percussive[j][k]));
        c.harmonic[j][k] = nh;
        c.percussive[j][k] = np;
      }
    }
    // The first iteration is compared with the unsplit copies of the input, so at least two are
    // run. With margin 0 every value is halved in the first, nothing changes in the second, and
    // the loop ends there.
    if (t >= 2 && change < 1e-6f) {
      log_debug(target, [&] { return fmt::format("HPSS converged after {} iterations", t); });
      break;
    }
  }
  log_debug(target, [] { return std::string("HPSS decomposition complete"); });
  return c;
}

}  // namespace mln::tempo
