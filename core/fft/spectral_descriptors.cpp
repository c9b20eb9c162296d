/*
 * Reduces one magnitude spectrum to a rolloff frequency, a centroid or a band share. Each function
 * rejects unusable sizes, accumulates over the bins, and returns 0 for near-silence before any
 * division by the sum.
 */
#include "core/fft/spectral_descriptors.hpp"

#include <algorithm>
#include <cmath>

#include "core/fft/mel_bands.hpp"

namespace mln::fft {

namespace {
bool degenerate(std::span<const float> magnitudes, std::uint32_t sample_rate,
                std::uint64_t fft_size) noexcept {
  return magnitudes.empty() || sample_rate == 0 || fft_size == 0;
}
}  // namespace

float spectral_rolloff(std::span<const float> magnitudes, std::uint32_t sample_rate,
                       std::uint64_t fft_size, float fraction) noexcept {
  if (degenerate(magnitudes, sample_rate, fft_size)) return 0.0f;
  float total = 0.0f;
  for (float m : magnitudes) total += m * m;
  if (total <= kSpectrumEpsilon) return 0.0f;

  // fmax turns a NaN fraction into 0, which makes the threshold 0 for a finite spectrum and
  // selects bin 0.
  const float threshold = std::fmin(std::fmax(fraction, 0.0f), 1.0f) * total;
  float running = 0.0f;
  // Magnitudes 1, 2, 2 with fraction 0.5 give total 9 and threshold 4.5; the running sum goes 1,
  // 5, so bin 1 is returned.
  for (std::size_t k = 0; k < magnitudes.size(); ++k) {
    running += magnitudes[k] * magnitudes[k];
    if (running >= threshold) return bin_frequency(k, sample_rate, fft_size);
  }
  return 0.5f * static_cast<float>(sample_rate);
}

float spectral_centroid(std::span<const float> magnitudes, std::uint32_t sample_rate,
                        std::uint64_t fft_size) noexcept {
  if (degenerate(magnitudes, sample_rate, fft_size)) return 0.0f;
  float weighted = 0.0f;
  float sum = 0.0f;
  for (std::size_t k = 0; k < magnitudes.size(); ++k) {
    // With bins 100 Hz apart and magnitudes 0, 1, 3, this gathers 700 over a sum of 4, a centroid
    // of 175 Hz.
    weighted += bin_frequency(k, sample_rate, fft_size) * magnitudes[k];
    sum += magnitudes[k];
  }
  if (sum <= kSpectrumEpsilon) return 0.0f;
  return weighted / sum;
}

float band_energy_ratio(std::span<const float> magnitudes, std::uint32_t sample_rate,
                        std::uint64_t fft_size, float upper_hz) noexcept {
  if (degenerate(magnitudes, sample_rate, fft_size)) return 0.0f;
  constexpr float kLowerHz = 20.0f;
  float band = 0.0f;
  float total = 0.0f;
  for (std::size_t k = 0; k < magnitudes.size(); ++k) {
    const float power = magnitudes[k] * magnitudes[k];
    // The total includes bins outside the band, bin 0 among them.
    total += power;
    const float f = bin_frequency(k, sample_rate, fft_size);
    if (f >= kLowerHz && f <= upper_hz) band += power;
  }
  if (total <= kSpectrumEpsilon) return 0.0f;
  return std::clamp(band / total, 0.0f, 1.0f);
}

}  // namespace mln::fft
