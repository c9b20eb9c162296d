/*
 * Averages how far each bin's frequency lies from its nearest note, weighted by magnitude, over
 * the bins between 50 and 5000 Hz.
 */
#include "core/temperament/tuning_offset.hpp"

#include <algorithm>
#include <cmath>

#include "core/fft/mel_bands.hpp"
#include "core/temperament/pitch_class_profile.hpp"

namespace mln::temperament {

std::optional<float> estimate_tuning_offset_cents(std::span<const float> magnitudes,
                                                  std::uint32_t sample_rate,
                                                  std::uint64_t fft_size) noexcept {
  if (magnitudes.empty() || sample_rate == 0 || fft_size == 0) return std::nullopt;

  float weighted = 0.0f;
  float weights = 0.0f;
  for (std::size_t k = 1; k < magnitudes.size(); ++k) {
    const float f = fft::bin_frequency(k, sample_rate, fft_size);
    if (!(50.0f <= f && f <= 5000.0f)) continue;
    const float midi = midi_from_hz(f);
    // 446.4 Hz is note 69.25, which rounds to 69 and deviates by 25 cents.
    const float deviation = (midi - std::round(midi)) * 100.0f;
    const float weight = std::fmax(magnitudes[k], 0.0f);
    weighted += deviation * weight;
    weights += weight;
  }
  // This also keeps a silent range from dividing by zero.
  if (weights <= fft::kSpectrumEpsilon) return std::nullopt;
  // A mean of values within 50 cents stays there, so the clamp only catches rounding error.
  return std::clamp(weighted / weights, -50.0f, 50.0f);
}

}  // namespace mln::temperament
