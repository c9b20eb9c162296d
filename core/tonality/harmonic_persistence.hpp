#pragma once
// The sustained, pitched part of magnitude spectra: a median across time
// (seven spectra centred on the frame) against a median across frequency
// (17 bins), as a soft mask on the spectrum.
//
//   harmonic_band         the bins the mask covers for one frame size and rate
//   harmonic_persistence  one spectrum from its time neighbourhood
//   harmonic_spectra      a whole list of spectra (the front streams instead)
//
// Thread: any. Realtime-safe: no.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mln::tonality {

// Spectra on either side of the centre that the time median reads.
inline constexpr std::size_t kHarmonicTimeReach = 3;

// Bins first ..= last carry the mask; empty when first > last.
struct HarmonicBand {
  std::size_t first = 0;
  std::size_t last = 0;

  bool empty() const noexcept { return first > last; }
  friend bool operator==(const HarmonicBand&, const HarmonicBand&) = default;
};

// 40 Hz up to 5500 Hz in bins: floor(40 n / rate) ..= min(ceil(n 5500 / rate),
// bin_count - 1), in single precision.
HarmonicBand harmonic_band(std::uint32_t sample_rate, std::uint64_t frame_size,
                           std::size_t bin_count) noexcept;

// `window` holds the spectra max(i - 3, 0) up to min(i + 4, n) and `centre`
// the position of spectrum i among them. out (the centre's length) gets
// m t^2 / (t^2 + o^2) inside the band (t the time median, o the frequency
// median of the centre spectrum), zeros elsewhere.
void harmonic_persistence(std::span<const std::span<const float>> window, std::size_t centre,
                          HarmonicBand band, std::span<float> out) noexcept;

std::vector<std::vector<float>> harmonic_spectra(std::span<const std::vector<float>> spectra,
                                                 std::uint32_t sample_rate,
                                                 std::uint64_t frame_size);

}  // namespace mln::tonality
