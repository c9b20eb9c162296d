/*
 * Sums a magnitude spectrum into bands equally wide in mel, then compresses them against the
 * loudest. Each usable bin goes whole into one band, found from its frequency.
 */
#include "core/fft/mel_bands.hpp"

#include <algorithm>
#include <cmath>

namespace mln::fft {

namespace {
constexpr float kLowEdgeHz = 30.0f;
constexpr float kLowEdgeMel = 47.293438f;  // mel(30 Hz)
constexpr float kTopEdgeHz = 16000.0f;
}  // namespace

float bin_frequency(std::size_t k, std::uint32_t sample_rate, std::uint64_t fft_size) noexcept {
  return static_cast<float>(k) * static_cast<float>(sample_rate) / static_cast<float>(fft_size);
}

float mel_from_hz(float hz) noexcept { return 2595.0f * std::log10(1.0f + hz / 700.0f); }

std::array<float, kMelBandCount> mel_band_energies(std::span<const float> magnitudes,
                                                   std::uint32_t sample_rate,
                                                   std::uint64_t fft_size) noexcept {
  std::array<float, kMelBandCount> bands{};
  if (magnitudes.empty() || sample_rate == 0 || fft_size == 0) return bands;

  // The 31 Hz floor keeps the top above the 30 Hz low edge at tiny rates, so the mel range stays
  // positive.
  const float upper = std::max(std::min(0.5f * static_cast<float>(sample_rate), kTopEdgeHz), 31.0f);
  const float range = std::max(mel_from_hz(upper) - kLowEdgeMel, kSpectrumEpsilon);
  constexpr float last_band = static_cast<float>(kMelBandCount - 1);

  for (std::size_t k = 1; k < magnitudes.size(); ++k) {
    const float f = bin_frequency(k, sample_rate, fft_size);
    if (!(f >= kLowEdgeHz && f <= upper)) continue;
    // At 48000 Hz the top is 16000 Hz, so a 1000 Hz bin lands at about 4.3 and goes to band 4. A
    // bin exactly at the top edge gives about 16, which the clamp brings back to band 15.
    const float position = std::floor((mel_from_hz(f) - kLowEdgeMel) / range * 16.0f);
    const auto band = static_cast<std::size_t>(std::clamp(position, 0.0f, last_band));
    // fmax, so a NaN magnitude counts as nothing rather than poisoning a band.
    bands[band] += std::fmax(magnitudes[k], 0.0f);
  }

  float peak = 0.0f;
  for (float b : bands) peak = std::fmax(peak, b);
  if (peak > kSpectrumEpsilon) {
    for (float& b : bands) b = std::log(1.0f + b / peak + 1e-6f);
  }
  return bands;
}

}  // namespace mln::fft
