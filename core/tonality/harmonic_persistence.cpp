#include "core/tonality/harmonic_persistence.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/numeric.hpp"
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
  const auto first = saturating_cast<std::size_t>(std::floor(40.0f * n / rate));
  const auto upper = saturating_cast<std::size_t>(std::ceil(n * 5500.0f / rate));
  if (bin_count == 0) return HarmonicBand{.first = 1, .last = 0};
  return HarmonicBand{.first = first, .last = std::min(upper, bin_count - 1)};
}

void harmonic_persistence(std::span<const std::span<const float>> window, std::size_t centre,
                          HarmonicBand band, std::span<float> out) noexcept {
  std::fill(out.begin(), out.end(), 0.0f);
  if (centre >= window.size()) return;
  const std::span<const float> spectrum = window[centre];
  const std::size_t length = std::min(spectrum.size(), out.size());
  if (band.empty() || length == 0) return;
  const std::size_t last = std::min(band.last, length - 1);

  std::array<float, kMaxWindow> across_time{};
  std::array<float, 2 * kFrequencyReach + 1> across_frequency{};
  const std::size_t spectra = std::min(window.size(), kMaxWindow);
  for (std::size_t c = band.first; c <= last; ++c) {
    std::size_t count = 0;
    for (std::size_t s = 0; s < spectra; ++s) {
      if (c < window[s].size()) across_time[count++] = window[s][c];
    }
    const float t = detail::median_at_half(std::span(across_time.data(), count));

    const std::size_t lo = c >= kFrequencyReach ? c - kFrequencyReach : 0;
    const std::size_t hi = std::min(c + kFrequencyReach + 1, spectrum.size());
    std::copy(spectrum.begin() + static_cast<std::ptrdiff_t>(lo),
              spectrum.begin() + static_cast<std::ptrdiff_t>(hi), across_frequency.begin());
    const float o = detail::median_at_half(std::span(across_frequency.data(), hi - lo));

    const float t2 = t * t;
    const float power = t2 + o * o;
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
    const std::size_t lo = i >= kHarmonicTimeReach ? i - kHarmonicTimeReach : 0;
    const std::size_t hi = std::min(i + kHarmonicTimeReach + 1, n);
    for (std::size_t s = lo; s < hi; ++s) window[s - lo] = spectra[s];
    std::vector<float> harmonic(spectra[i].size(), 0.0f);
    const HarmonicBand band = harmonic_band(sample_rate, frame_size, spectra[i].size());
    harmonic_persistence(std::span(window.data(), hi - lo), i - lo, band, harmonic);
    out.push_back(std::move(harmonic));
  }
  return out;
}

}  // namespace mln::tonality
