/*
 * Turns magnitude spectrogram frames into novelty curves whose high values mark sudden rises, and
 * blends three such curves into one. Each single-curve function compares successive frames, keeps
 * increases only and scales the result so its maximum is 1; a curve therefore has one value fewer
 * than there are frames. The flux variants compare bins or mel bands after log compression, while
 * the energy and HFC variants reduce each frame to one number first. Input that is too short or a
 * band that is too narrow mostly gives an empty curve, whereas malformed frames give an error.
 * combine_novelty takes finished curves and knows nothing of frames.
 */
#include "core/tempo/novelty.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/fft/mel_bands.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/shared_features.hpp"
#include "core/cancel/thread_cancel.hpp"

namespace mln::tempo {

namespace {

constexpr auto kTarget = log_target::kNovelty;

// NaN counts as 0 here, as it does in the rectified differences.
float positive_part(float x) noexcept { return x > 0.0f ? x : 0.0f; }

// The logarithm keeps loud bins from dominating: magnitude 1 becomes 0.69 and 100 becomes 4.62.
// Negative and NaN magnitudes become 0.
float compress(float m) noexcept { return std::log(1.0f + positive_part(m)); }

std::vector<float> compressed(std::span<const float> frame) {
  std::vector<float> out(frame.size());
  std::transform(frame.begin(), frame.end(), out.begin(), compress);
  return out;
}

// Negative values cannot win against the starting 0. The argument order of std::max matters: with
// the running value first, a NaN compares false and is skipped.
float largest_of(std::span<const float> values) noexcept {
  float largest = 0.0f;
  for (const float v : values) largest = std::max(largest, v);
  return largest;
}

void normalise(std::vector<float>& values) {
  const float largest = largest_of(values);
  // A curve that is flat or nearly so stays as it is; dividing by its maximum would blow up noise
  // or divide by zero.
  if (largest > 1e-10f) {
    for (float& v : values) v /= largest;
  }
}

std::vector<float> rectified_differences(std::span<const float> x) {
  std::vector<float> out;
  if (x.size() < 2) return out;
  out.reserve(x.size() - 1);
  // Entry j - 1 holds the rise into frame j, so {1, 3, 2} gives {2, 0}.
  for (std::size_t j = 1; j < x.size(); ++j) out.push_back(positive_part(x[j] - x[j - 1]));
  return out;
}

// Flux of b against the maximum of a over [k - h, k + h] around each bin k of
// [lo, hi), the window cut to the range.
float max_filtered_flux(std::span<const float> a, std::span<const float> b, std::size_t h,
                        std::size_t lo, std::size_t hi) {
  cancel::interruption_point();  // once a frame
  float sum = 0.0f;
  for (std::size_t k = lo; k < hi; ++k) {
    // The comparison comes before the subtraction because k - h would wrap around in unsigned
    // arithmetic. With lo = 10 and h = 2, bins 10 to 12 start their window at 10 and bin 13 starts
    // at 11.
    const std::size_t from = k >= lo + h ? k - h : lo;
    const std::size_t to = std::min(hi, k + h + 1);
    float q = 0.0f;
    for (std::size_t i = from; i < to; ++i) q = std::max(q, a[i]);
    // Comparing with the neighbourhood's maximum means a partial that merely drifts by up to h
    // bins between frames does not count as a rise.
    const float rise = positive_part(b[k] - q);
    sum += rise * rise;
  }
  return std::sqrt(sum);
}

// Compresses each frame once and walks the successive pairs.
std::vector<float> compressed_flux(std::span<const std::vector<float>> frames, std::size_t h,
                                   std::size_t lo, std::size_t hi) {
  std::vector<float> curve;
  // Needs at least one frame, or the subtraction wraps around; both callers return early below
  // two.
  curve.reserve(frames.size() - 1);
  std::vector<float> previous = compressed(frames[0]);
  for (std::size_t j = 1; j < frames.size(); ++j) {
    std::vector<float> current = compressed(frames[j]);
    curve.push_back(max_filtered_flux(previous, current, h, lo, hi));
    previous = std::move(current);
  }
  normalise(curve);
  return curve;
}

// Half-open range of bins, [lo, hi).
struct Band {
  std::size_t lo = 0;
  std::size_t hi = 0;
};

// Clamps [first, end) to the bins; empty when fewer than 2 bins remain.
std::optional<Band> clamp_band(std::size_t bins, std::size_t first, std::size_t end) {
  // With 513 bins, a request for [500, 600) becomes [500, 513), while [600, 700) collapses to
  // [513, 513) and is rejected below. A reversed range is rejected the same way.
  const Band band{std::min(first, bins), std::min(end, bins)};
  if (!(band.lo + 1 < band.hi)) return std::nullopt;
  return band;
}

// The normalised rises of a per-frame measure summed over a band.
template <class Measure>
Result<NoveltyCurve, DspError> band_measure_novelty(std::span<const std::vector<float>> frames,
                                                    std::size_t first_bin, std::size_t end_bin,
                                                    Measure measure) {
  // Comes before the frame check, so fewer than two frames give an empty curve even if the frame
  // is malformed.
  if (frames.size() < 2) return NoveltyCurve{};
  const auto bins = check_magnitude_frames(frames);
  if (!bins) return std::unexpected(bins.error());
  const auto band = clamp_band(*bins, first_bin, end_bin);
  if (!band) return NoveltyCurve{};
  // measure must return one value per frame, in frame order, for the differences to line up with
  // time.
  NoveltyCurve curve = rectified_differences(measure(frames, band->lo, band->hi));
  normalise(curve);
  return curve;
}

// One triangular filter: (bin, weight) pairs. The centre bin appears twice,
// once on each edge.
using MelFilter = std::vector<std::pair<std::size_t, float>>;

// Places n + 2 edge points evenly on the mel scale; filter m rises from point m to m + 1 and falls
// to m + 2, so neighbours overlap. Needs at least 2 bins, which mel_novelty ensures, because the
// bin width divides by bins - 1.
std::vector<MelFilter> mel_filter_bank(std::uint32_t sample_rate, std::size_t bins,
                                       std::size_t requested_bands, float min_hz, float max_hz) {
  const std::size_t n = std::max<std::size_t>(requested_bands, 4);
  const float rate = static_cast<float>(sample_rate);
  const float nyquist = rate / 2.0f;
  const float lowest = std::clamp(min_hz, 0.0f, std::max(nyquist, 1.0f));
  float highest = (std::isfinite(max_hz) && max_hz > 0.0f) ? std::min(max_hz, nyquist) : nyquist;
  // Keeps at least 1 Hz between the limits, so the mel step stays positive even when the caller's
  // limits are equal or reversed.
  highest = std::max(highest, lowest + 1.0f);

  const float mel_low = fft::mel_from_hz(lowest);
  const float mel_high = fft::mel_from_hz(highest);
  const float step = (mel_high - mel_low) / static_cast<float>(n + 1);
  std::vector<float> hz(n + 2);
  for (std::size_t i = 0; i < n + 2; ++i) {
    const float mel = mel_low + static_cast<float>(i) * step;
    // Inverse of the mel formula: 1000 mel gives 700 * (10^(1000 / 2595) - 1), about 1000 Hz.
    hz[i] = 700.0f * (std::pow(10.0f, mel / 2595.0f) - 1.0f);
  }
  // bins covers 0 Hz up to Nyquist inclusive, so there are bins - 1 steps. For 1025 bins at 44100
  // Hz the width is about 21.5 Hz.
  const float bin_width = rate / (2.0f * static_cast<float>(bins - 1));
  std::vector<std::size_t> points = frequencies_to_bins(hz, bin_width, bins);
  // Narrow low bands can put several edges on one bin, so repeated points are pushed upwards: {3,
  // 3, 3, 5} becomes {3, 4, 5, 6}. At the last bin there is no room left and points may stay
  // equal.
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (points[i] <= points[i - 1]) points[i] = std::min(points[i - 1] + 1, bins - 1);
  }

  std::vector<MelFilter> bank(n);
  for (std::size_t m = 0; m < n; ++m) {
    const std::size_t left = points[m];
    const std::size_t centre = points[m + 1];
    const std::size_t right = points[m + 2];
    // Such a filter stays empty and yields 0, which keeps the band indices intact and avoids
    // dividing by a zero width below.
    if (!(left < centre && centre < right)) continue;
    // For edges 10, 12 and 14 this side adds 0.5 at bin 11 and 1 at bin 12; the falling side adds
    // 1 at bin 12 again and 0.5 at bin 13. Zero weights are not stored.
    for (std::size_t k = left; k <= centre; ++k) {
      const float w = static_cast<float>(k - left) / static_cast<float>(centre - left);
      if (w > 0.0f) bank[m].emplace_back(k, w);
    }
    for (std::size_t k = centre; k < right; ++k) {
      const float w = static_cast<float>(right - k) / static_cast<float>(right - centre);
      if (w > 0.0f) bank[m].emplace_back(k, w);
    }
  }
  return bank;
}

std::vector<float> mel_band_values(std::span<const float> frame,
                                   std::span<const MelFilter> bank) {
  std::vector<float> values(bank.size(), 0.0f);
  for (std::size_t m = 0; m < bank.size(); ++m) {
    float sum = 0.0f;
    for (const auto& [k, w] : bank[m]) {
      // Compression happens per bin before weighting, so a band is a weighted sum of logarithms.
      // The frame must have the bin count the bank was built for, since k is not checked.
      const float c = compress(frame[k]);
      if (c > 0.0f) sum += w * c;
    }
    values[m] = sum;
  }
  return values;
}

}  // namespace

Result<NoveltyCurve, DspError> spectral_novelty(std::span<const std::vector<float>> frames,
                                                std::size_t max_filter_width) {
  if (frames.size() < 2 || frames[0].empty()) return NoveltyCurve{};
  // Every frame is read at the first frame's length, so all must have it.
  const auto bins = check_magnitude_frames(frames);
  if (!bins) return std::unexpected(bins.error());
  // A width of 0 is raised to 1, so each bin is compared with at least its direct neighbours.
  return compressed_flux(frames, std::max<std::size_t>(max_filter_width, 1), 0, *bins);
}

Result<NoveltyCurve, DspError> energy_novelty(std::span<const std::vector<float>> frames) {
  if (frames.size() < 2) return NoveltyCurve{};
  const auto bins = check_magnitude_frames(frames);
  if (!bins) return std::unexpected(bins.error());
  log_debug(kTarget, [&] {
    return fmt::format("Computing energy flux novelty: {} frames, {} bins per frame",
                       frames.size(), *bins);
  });
  NoveltyCurve curve = rectified_differences(frame_energy(frames));
  // Read before normalise, which would leave a maximum of 1 and make the logged figure
  // meaningless.
  const float largest = largest_of(curve);
  normalise(curve);
  log_debug(kTarget, [&] {
    return fmt::format("Energy flux novelty: {} values, max={}", curve.size(),
                       plain_text(largest));
  });
  return curve;
}

Result<NoveltyCurve, DspError> hfc_novelty(std::span<const std::vector<float>> frames,
                                           std::uint32_t sample_rate) {
  if (frames.empty()) return NoveltyCurve{};
  // The rate is only validated and logged here; the curve does not depend on it. No frames at all
  // returns an empty curve before this test, but a single frame with rate 0 is an error.
  if (sample_rate == 0) return invalid_input("Sample rate must be > 0");
  if (frames.size() < 2) return NoveltyCurve{};
  const auto bins = check_magnitude_frames(frames);
  if (!bins) return std::unexpected(bins.error());
  log_debug(kTarget, [&] {
    return fmt::format("Computing HFC novelty: {} frames, {} bins per frame, sample_rate={}",
                       frames.size(), *bins, sample_rate);
  });
  NoveltyCurve curve = rectified_differences(frame_hfc(frames));
  const float largest = largest_of(curve);
  normalise(curve);
  log_debug(kTarget, [&] {
    return fmt::format("HFC novelty: {} values, max={}", curve.size(), plain_text(largest));
  });
  return curve;
}

Result<NoveltyCurve, DspError> band_spectral_novelty(std::span<const std::vector<float>> frames,
                                                     std::size_t max_filter_width,
                                                     std::size_t first_bin, std::size_t end_bin) {
  if (frames.size() < 2) return NoveltyCurve{};
  const auto bins = check_magnitude_frames(frames);
  if (!bins) return std::unexpected(bins.error());
  const auto band = clamp_band(*bins, first_bin, end_bin);
  if (!band) return NoveltyCurve{};
  // The maximum window is cut to the band as well, so loud bins just outside it cannot mask a rise
  // at its edge.
  return compressed_flux(frames, std::max<std::size_t>(max_filter_width, 1), band->lo, band->hi);
}

Result<NoveltyCurve, DspError> band_energy_novelty(std::span<const std::vector<float>> frames,
                                                   std::size_t first_bin, std::size_t end_bin) {
  return band_measure_novelty(frames, first_bin, end_bin, band_energy);
}

Result<NoveltyCurve, DspError> band_hfc_novelty(std::span<const std::vector<float>> frames,
                                                std::size_t first_bin, std::size_t end_bin) {
  return band_measure_novelty(frames, first_bin, end_bin, band_hfc);
}

Result<NoveltyCurve, DspError> mel_novelty(std::span<const std::vector<float>> frames,
                                           std::uint32_t sample_rate, std::size_t band_count,
                                           std::size_t max_filter_width, float min_hz,
                                           float max_hz) {
  const auto bins = check_magnitude_frames(frames);
  if (!bins) return std::unexpected(bins.error());
  if (*bins == 0) return NoveltyCurve{};
  if (sample_rate == 0) return invalid_input("Sample rate must be > 0");
  // One bin has no width to derive, as the filter bank divides by bins - 1.
  if (*bins == 1) return invalid_input("Not enough FFT bins");

  const std::vector<MelFilter> bank = mel_filter_bank(sample_rate, *bins, band_count, min_hz, max_hz);
  // Here the width counts mel bands, not FFT bins.
  const std::size_t h = std::max<std::size_t>(max_filter_width, 1);
  NoveltyCurve curve;
  curve.reserve(frames.size() - 1);
  std::vector<float> previous = mel_band_values(frames[0], bank);
  // With a single frame the loop does not run and the curve comes back empty.
  for (std::size_t j = 1; j < frames.size(); ++j) {
    std::vector<float> current = mel_band_values(frames[j], bank);
    curve.push_back(max_filtered_flux(previous, current, h, 0, bank.size()));
    previous = std::move(current);
  }
  normalise(curve);
  return curve;
}

// Blends the curves by weighted mean, subtracts the local mean to keep only what stands out,
// smooths, then rescales. With both windows at 3, a blended {0, 0, 1, 0, 0} becomes {0, 0, 0.67,
// 0, 0}, then {0, 0.22, 0.22, 0.22, 0} and finally {0, 1, 1, 1, 0}.
NoveltyCurve combine_novelty(std::span<const float> a, std::span<const float> b,
                             std::span<const float> c, float weight_a, float weight_b,
                             float weight_c, std::size_t local_mean_window,
                             std::size_t smoothing_window) {
  // Curves of different lengths are aligned at their start and the longer tails are dropped.
  const std::size_t n = std::min({a.size(), b.size(), c.size()});
  if (n == 0) return {};
  const float wa = positive_part(weight_a);
  const float wb = positive_part(weight_b);
  const float wc = positive_part(weight_c);
  // If no weight is positive, the floor avoids dividing by zero and finite curves blend to all
  // zeros.
  const float total = std::max(wa + wb + wc, 1e-10f);

  NoveltyCurve v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = (a[i] * wa + b[i] * wb + c[i] * wc) / total;
  normalise(v);

  // The centred mean of `x` over [i - half, i + half], cut at the ends.
  const auto centred_mean = [n](std::span<const float> x, std::size_t i, std::size_t half) {
    const std::size_t from = saturating_sub(i, half);
    const std::size_t to = std::min(n, i + half + 1);
    float sum = 0.0f;
    for (std::size_t j = from; j < to; ++j) sum += x[j];
    // Divides by the values actually covered, so the ends are not pulled down: with half = 2,
    // index 0 averages three values instead of five.
    return sum / static_cast<float>(to - from);
  };
  // A window of 1 would give half = 0, where the mean equals the value itself and the subtraction
  // would wipe out the curve. An even window covers one value more than its size: 16 gives 8 on
  // each side plus the centre.
  if (local_mean_window >= 2) {
    // The means must read unmodified neighbours while v is being overwritten, hence the copy.
    const NoveltyCurve base = v;
    for (std::size_t i = 0; i < n; ++i) {
      v[i] = positive_part(base[i] - centred_mean(base, i, local_mean_window / 2));
    }
  }
  if (smoothing_window >= 2 && n > 2) {
    const NoveltyCurve base = v;
    for (std::size_t i = 0; i < n; ++i) v[i] = centred_mean(base, i, smoothing_window / 2);
  }
  // Subtraction and smoothing both lower the maximum, so it is brought back to 1.
  normalise(v);
  log_debug(kTarget, [&] {
    return fmt::format("Combined novelty (conditioned): {} values (w=[{},{},{}], local_mean={}, "
                       "smooth={})",
                       n, plain_text(wa), plain_text(wb), plain_text(wc), local_mean_window,
                       smoothing_window);
  });
  return v;
}

}  // namespace mln::tempo
