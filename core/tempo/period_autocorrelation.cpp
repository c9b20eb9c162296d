/*
 * Estimates tempo from how regularly onsets repeat. The onsets are marked on a grid of hops, the
 * grid is autocorrelated by FFT, and peaks at lags within the tempo range are converted to BPM
 * with a confidence relative to the strongest correlation. Bad arguments and transform failures
 * are errors, while too few onsets or a lag range that does not fit the grid only log a warning
 * and give no candidates.
 */
#include "core/tempo/period_autocorrelation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>

#include <fmt/format.h>

#include "core/base/fallible_reserve.hpp"
#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/base/numeric.hpp"
#include "core/fft/fft.hpp"
#include "core/tempo/float_order.hpp"
#include "core/tempo/log_targets.hpp"

namespace mln::tempo {

namespace {

constexpr auto kTarget = log_target::kAutocorrelation;
// With 2^29 frames the padded length is bit_ceil(2^30 - 1) = 2^30; one frame more would double it
// to 2^31.
constexpr std::uint64_t kMaxFrames = std::uint64_t{1} << 29;
constexpr const char* kTooLong = "Signal too long for autocorrelation";

// The autocorrelation of `train` at lags 0 .. size - 1 through one forward
// and one inverse FFT of the zero-padded train.
Result<std::vector<float>, DspError> autocorrelate(std::span<const float> train) {
  const std::uint64_t n = train.size();
  // An FFT correlates in a circle. At least 2n - 1 points keep the wrapped part away from lags 0
  // to n - 1; 5 frames need 9 points and get 16. The train must not be empty, or the subtraction
  // would wrap.
  const std::uint64_t length = std::bit_ceil(2 * n - 1);
  auto fft = fft::ComplexFft::plan(length);
  if (!fft) return processing_error(fft.error().message());

  std::vector<std::complex<float>> spectrum;
  if (!try_resize(spectrum, length)) return processing_error(kTooLong);
  std::copy(train.begin(), train.end(), spectrum.begin());
  if (auto r = fft->forward(spectrum, spectrum); !r) return processing_error(r.error().message());
  // The inverse transform of the squared magnitudes is the autocorrelation, so the phase is
  // dropped here.
  for (auto& bin : spectrum) bin = {std::norm(bin), 0.0f};
  if (auto r = fft->inverse(spectrum, spectrum); !r) return processing_error(r.error().message());

  std::vector<float> acf(n);
  const float scale = static_cast<float>(length);
  // The division supplies the 1 / length factor of the inverse transform. A train of zeros and
  // ones has no negative correlation, so values below 0 are rounding errors and are cut off.
  for (std::uint64_t k = 0; k < n; ++k) acf[k] = std::max(spectrum[k].real() / scale, 0.0f);
  return acf;
}

}  // namespace

// Returns local maxima, highest first, with equal heights in order of lag. A peak must stand above
// its higher neighbour by at least a tenth of the overall maximum: in {1, 5, 2} the 5 leads by 3
// and passes, in {0, 5, 4.8} it leads by 0.2, less than 0.5, and fails. The end values are never
// peaks, and neither is a flat top.
std::vector<AcfPeak> acf_peaks(std::span<const float> s, std::uint64_t first_lag) {
  std::vector<AcfPeak> peaks;
  float top = 0.0f;
  for (const float v : s) top = std::max(top, v);
  if (s.empty() || top < 1e-10f) return peaks;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] > s[i - 1] && s[i] > s[i + 1] && s[i] - std::max(s[i - 1], s[i + 1]) >= 0.1f * top) {
      peaks.push_back({first_lag + i, s[i]});
    }
  }
  std::stable_sort(peaks.begin(), peaks.end(),
                   [](const AcfPeak& a, const AcfPeak& b) { return greater_nan_last(a.value, b.value); });
  return peaks;
}

Result<std::vector<BpmCandidate>, DspError> autocorrelation_tempo_candidates(
    std::span<const std::uint64_t> onsets, std::uint32_t sample_rate, std::uint64_t hop_size,
    float min_bpm, float max_bpm) {
  log_debug(kTarget, [&] {
    return fmt::format(
        "Estimating BPM from autocorrelation: {} onsets, {} Hz, hop={}, range=[{}, {}] BPM",
        onsets.size(), sample_rate, hop_size, plain_text(min_bpm), plain_text(max_bpm));
  });
  if (onsets.empty()) return invalid_input("Empty onset list");
  if (sample_rate == 0) return invalid_input("Invalid sample rate: 0");
  if (hop_size == 0) return invalid_input("Invalid hop size: 0");
  // The negated comparisons also reject NaN limits.
  if (!(min_bpm > 0.0f) || !(max_bpm > 0.0f) || !(min_bpm < max_bpm)) {
    return invalid_input(
        fmt::format("Invalid BPM range: [{}, {}]", plain_text(min_bpm), plain_text(max_bpm)));
  }
  if (onsets.size() == 1) {
    log_warn(kTarget,
             [&] { return fmt::format("Too few onsets for autocorrelation: {}", onsets.size()); });
    return std::vector<BpmCandidate>{};
  }

  // The onsets need not be sorted, so the last one is searched for.
  const std::uint64_t last_frame = *std::max_element(onsets.begin(), onsets.end()) / hop_size;
  if (last_frame == 0) return processing_error("Signal too short for autocorrelation");
  // Past this the padded train is longer than one transform can take.
  if (last_frame >= kMaxFrames) return processing_error(kTooLong);
  const std::uint64_t frames = last_frame + 1;

  std::vector<float> train(frames, 0.0f);
  // Several onsets within one hop mark the same frame and count once.
  for (const std::uint64_t onset : onsets) train[onset / hop_size] = 1.0f;
  auto acf = autocorrelate(train);
  if (!acf) return std::unexpected(acf.error());

  const float rate = static_cast<float>(sample_rate);
  const float hop = static_cast<float>(hop_size);
  // Lag and tempo are inversely related, so the highest BPM gives the shortest lag. At 44100 Hz
  // and hop 512, 60 to 180 BPM spans 28.7 to 86.1 hops; rounding inwards gives lags 29 to 86.
  const auto min_lag = saturating_cast<std::uint64_t>(std::ceil(60.0f * rate / (max_bpm * hop)));
  const auto max_lag = saturating_cast<std::uint64_t>(std::floor(60.0f * rate / (min_bpm * hop)));
  // The upper bound also keeps the span taken below inside the autocorrelation, so the onsets must
  // reach past the slowest beat period.
  if (!(min_lag < max_lag && max_lag < frames)) {
    log_warn(kTarget, [&] {
      return fmt::format("Invalid lag range: [{}, {}] for ACF length {}", min_lag, max_lag, frames);
    });
    return std::vector<BpmCandidate>{};
  }

  // Taken over all lags, including lag 0, where the correlation equals the number of marked
  // frames. With 8 marked frames and 6 pairs at some lag, the confidence there is 0.75.
  const float largest = *std::max_element(acf->begin(), acf->end(), less_nan_last);
  std::vector<BpmCandidate> candidates;
  const std::span<const float> stretch(acf->data() + min_lag, max_lag - min_lag + 1);
  for (const AcfPeak& peak : acf_peaks(stretch, min_lag)) {
    // A peak is never the first element of the stretch, so its lag is at least 1 and the divisor
    // is not zero.
    const float bpm = 60.0f * rate / (static_cast<float>(peak.lag) * hop);
    // Rounding in the conversion can carry a lag at the edge just outside the requested range.
    if (!(min_bpm <= bpm && bpm <= max_bpm)) continue;
    const float confidence = largest > 1e-10f ? std::min(peak.value / largest, 1.0f) : 0.0f;
    candidates.push_back({bpm, confidence});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const BpmCandidate& a, const BpmCandidate& b) {
                     return greater_nan_last(a.confidence, b.confidence);
                   });
  log_debug(kTarget, [&] {
    return fmt::format("Autocorrelation found {} BPM candidates", candidates.size());
  });
  return candidates;
}

}  // namespace mln::tempo
