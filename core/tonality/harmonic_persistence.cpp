/*
 * Keeps the parts of a spectrum that last over time and suppresses those that spread over
 * neighbouring bins. harmonic_spectra gathers up to seven spectra around a frame, asks
 * harmonic_band for the bin range and hands both to harmonic_persistence. There a sorted window
 * slides up the centre spectrum while a small sort runs across time for the same bin, and the two
 * medians set the gain of that bin.
 */
#include "core/tonality/harmonic_persistence.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/numeric.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/tonality/detail/float_order.hpp"

namespace mln::tonality {

namespace {

constexpr std::size_t kMaxWindow = 2 * kHarmonicTimeReach + 1;
constexpr std::size_t kFrequencyReach = 8;
constexpr float kMinDenominator = 1.1754944e-38f;

}  // namespace

HarmonicBand harmonic_band(std::uint32_t sample_rate, std::uint64_t frame_size,
                           std::size_t bin_count) noexcept {
  const float n = static_cast<float>(frame_size);
  const float rate = static_cast<float>(sample_rate);
  // At 44100 Hz and 4096 samples this is floor(3.7) = 3, and the upper end is ceil(510.8) = 511.
  const auto first = saturating_cast<std::size_t>(std::floor(40.0f * n / rate));
  const auto upper = saturating_cast<std::size_t>(std::ceil(n * 5500.0f / rate));
  // Without this return, bin_count - 1 would wrap round; first above last marks the band as empty.
  if (bin_count == 0) return HarmonicBand{.first = 1, .last = 0};
  return HarmonicBand{.first = first, .last = std::min(upper, bin_count - 1)};
}

namespace {

// The values of a window sliding up the spectrum, kept sorted as total-order
// keys so each step costs one removal and one insertion.
class SlidingMedian {
 public:
  // Shifts larger keys up to make room. The array has 17 slots and no bounds check, so the caller
  // must erase before inserting into a full window.
  void insert(float v) noexcept {
    const std::int32_t key = detail::total_order_key(v);
    std::size_t i = size_;
    while (i > 0 && keys_[i - 1] > key) {
      keys_[i] = keys_[i - 1];
      --i;
    }
    keys_[i] = key;
    ++size_;
  }
  // Matching integer keys instead of floats lets a NaN be found again, and a value not held leaves
  // the window unchanged.
  void erase(float v) noexcept {
    const std::int32_t key = detail::total_order_key(v);
    std::size_t i = 0;
    while (i < size_ && keys_[i] != key) ++i;
    if (i == size_) return;
    for (; i + 1 < size_; ++i) keys_[i] = keys_[i + 1];
    --size_;
  }
  // Element size / 2 of the ascending order; 0 when empty.
  float median() const noexcept {
    return size_ == 0 ? 0.0f : detail::from_total_order_key(keys_[size_ / 2]);
  }

 private:
  std::array<std::int32_t, 2 * kFrequencyReach + 1> keys_{};
  std::size_t size_ = 0;
};

// Element n / 2 of at most seven values in ascending total order.
float small_median(std::array<std::int32_t, kMaxWindow>& keys, std::size_t n) noexcept {
  if (n == 0) return 0.0f;
  for (std::size_t i = 1; i < n; ++i) {
    const std::int32_t k = keys[i];
    std::size_t j = i;
    while (j > 0 && keys[j - 1] > k) {
      keys[j] = keys[j - 1];
      --j;
    }
    keys[j] = k;
  }
  return detail::from_total_order_key(keys[n / 2]);
}

}  // namespace

void harmonic_persistence(std::span<const std::span<const float>> window, std::size_t centre,
                          HarmonicBand band, std::span<float> out) noexcept {
  std::fill(out.begin(), out.end(), 0.0f);
  if (centre >= window.size()) return;
  const std::span<const float> spectrum = window[centre];
  const std::size_t length = std::min(spectrum.size(), out.size());
  if (band.empty() || length == 0 || band.first >= length) return;
  const std::size_t last = std::min(band.last, length - 1);
  const std::size_t bins = spectrum.size();

  // Bins max(c - 8, 0) up to min(c + 9, bins) of the centre spectrum.
  SlidingMedian across_frequency;
  const std::size_t first_lo = saturating_sub(band.first, kFrequencyReach);
  const std::size_t first_hi = std::min(band.first + kFrequencyReach + 1, bins);
  for (std::size_t k = first_lo; k < first_hi; ++k) across_frequency.insert(spectrum[k]);

  std::array<std::int32_t, kMaxWindow> across_time{};
  const std::size_t spectra = std::min(window.size(), kMaxWindow);
  for (std::size_t c = band.first; c <= last; ++c) {
    if (c > band.first) {
      // Moving to bin c drops c - 9 before adding c + 8, which holds the window to 17 values.
      // Below bin 9 nothing leaves, and near the top nothing enters, so the window is shorter at
      // both edges.
      if (c >= kFrequencyReach + 1) across_frequency.erase(spectrum[c - kFrequencyReach - 1]);
      if (c + kFrequencyReach < bins) across_frequency.insert(spectrum[c + kFrequencyReach]);
    }
    std::size_t count = 0;
    for (std::size_t s = 0; s < spectra; ++s) {
      // A spectrum too short for this bin is left out, so the median may rest on fewer values.
      if (c < window[s].size()) across_time[count++] = detail::total_order_key(window[s][c]);
    }
    const float t = small_median(across_time, count);
    const float o = across_frequency.median();

    const float t2 = t * t;
    const float power = t2 + o * o;
    // With t = 3 and o = 1 the bin keeps 0.9 of its value, with t = 1 and o = 3 just 0.1. The
    // floor turns two zero medians into 0 instead of 0 / 0.
    out[c] = spectrum[c] * t2 / (power > kMinDenominator ? power : kMinDenominator);
  }
}

std::vector<std::vector<float>> harmonic_spectra(std::span<const std::vector<float>> spectra,
                                                 std::uint32_t sample_rate,
                                                 std::uint64_t frame_size) {
  const std::size_t n = spectra.size();
  std::vector<std::vector<float>> out;
  out.reserve(n);
  std::array<std::span<const float>, kMaxWindow> window;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t lo = saturating_sub(i, kHarmonicTimeReach);
    const std::size_t hi = std::min(i + kHarmonicTimeReach + 1, n);
    for (std::size_t s = lo; s < hi; ++s) window[s - lo] = spectra[s];
    std::vector<float> harmonic(spectra[i].size(), 0.0f);
    const HarmonicBand band = harmonic_band(sample_rate, frame_size, spectra[i].size());
    // For i = 0 in a long list the window holds four spectra and the centre is position 0; from i
    // = 3 on it is position 3.
    harmonic_persistence(std::span(window.data(), hi - lo), i - lo, band, harmonic);
    out.push_back(std::move(harmonic));
  }
  return out;
}

}  // namespace mln::tonality
