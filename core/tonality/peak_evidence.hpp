#pragma once
// One frame's pitch evidence from its raw and harmonic magnitude spectra:
// a chroma of the tonal peaks, the bass pitch class and a single-note flag.
//
// The chroma is built from interpolated peaks, not bins: a peak counts by its
// sharpness, its closeness to the tuned equal-tempered grid and the support of
// its second and third harmonics, and the energy of its overtones is taken
// off the peaks above it before anything is summed.
//
//   peak_evidence        the whole frame
//   bass_pitch           the tests a low peak must pass to be the bass
//   retain_strong_peaks  drops peaks far below the strongest
//   single_note          whether the peaks form one harmonic series
//   decay_exponent       the overtone decay fitted from the third harmonic
//
// Thread: any. Realtime-safe: no.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mln::tonality {

inline constexpr std::size_t kPitchClasses = 12;
using PitchProfile = std::array<float, kPitchClasses>;

struct SpectralPeak {
  float freq_hz = 0.0f;
  float weight = 0.0f;  // ranking weight
  float energy = 0.0f;  // magnitude still credited to the peak
};

// Both profiles sum to 1 or are all zero; index 0 = C.
struct PeakEvidence {
  PitchProfile chroma{};
  PitchProfile bass_chroma{};  // one-hot at the bass pitch class, or zeros
  bool monophonic = false;
};

// Histogram of the harmonics 0 ..= 16 of a candidate fundamental.
using HarmonicHistogram = std::array<float, 17>;

// All zeros when the raw spectrum has fewer than 3 bins, the two spectra
// differ in length, or the rate or frame size is 0.
PeakEvidence peak_evidence(std::span<const float> harmonic, std::span<const float> raw,
                           std::uint32_t sample_rate, float tuning_cents, std::uint64_t frame_size);

// The pitch class of the peak at bin k (frequency freq_hz) when it is tonal,
// near the tuned grid, clearly above its neighbourhood, and not far below the
// harmonic energy within half an octave; none otherwise.
std::optional<std::uint8_t> bass_pitch(std::span<const float> harmonic, std::span<const float> raw,
                                       std::size_t k, float freq_hz, float bin_width_hz,
                                       float tuning_cents);

// Removes, in place and keeping order, the peaks below 0.025 x largest_weight.
void retain_strong_peaks(std::vector<SpectralPeak>& peaks, float largest_weight);

// peaks in ascending frequency; largest_magnitude of the whole spectrum.
bool single_note(std::span<const SpectralPeak> peaks, float largest_magnitude);

// min(exponent, ln(h1 / h3) / ln 3) when the third harmonic reaches 2.5 % of
// the largest magnitude, else exponent.
float decay_exponent(const HarmonicHistogram& histogram, float largest_magnitude, float exponent);

}  // namespace mln::tonality
