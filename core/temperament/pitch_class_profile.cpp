/*
 * Folds a magnitude spectrum onto twelve pitch classes by rounding each bin's frequency to its
 * nearest note, then scales the sum to one.
 */
#include "core/temperament/pitch_class_profile.hpp"

#include <cmath>

#include "core/fft/mel_bands.hpp"

namespace mln::temperament {

float midi_from_hz(float hz) noexcept { return 12.0f * std::log2(hz / 440.0f) + 69.0f; }

std::array<float, kPitchClassCount> pitch_class_profile(std::span<const float> magnitudes,
                                                        std::uint32_t sample_rate,
                                                        std::uint64_t fft_size, float low_hz,
                                                        float high_hz) noexcept {
  std::array<float, kPitchClassCount> profile{};
  if (magnitudes.empty() || sample_rate == 0 || fft_size == 0) return profile;

  // Bin 0 is 0 Hz, whose logarithm is not finite.
  for (std::size_t k = 1; k < magnitudes.size(); ++k) {
    const float f = fft::bin_frequency(k, sample_rate, fft_size);
    // The negated form also skips a NaN frequency or limit.
    if (!(low_hz <= f && f <= high_hz)) continue;
    // Halves go away from zero; f > 0 here, so the note is finite.
    const auto note = static_cast<long>(std::round(midi_from_hz(f)));
    // The remainder keeps the sign of a negative note: -3 gives -3, then 9 after adding 12.
    const auto pitch_class = static_cast<std::size_t>(((note % 12) + 12) % 12);
    profile[pitch_class] += std::fmax(magnitudes[k], 0.0f);
  }

  float total = 0.0f;
  for (float v : profile) total += v;
  // Silence stays at zeros instead of dividing 0 by 0.
  if (total > fft::kSpectrumEpsilon) {
    for (float& v : profile) v /= total;
  }
  return profile;
}

}  // namespace mln::temperament
