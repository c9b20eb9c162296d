#pragma once
// A coarse 16-band mel-scale energy profile of one magnitude spectrum.
//
// Bins from 30 Hz up to min(rate / 2, 16000) Hz (at least 31 Hz) fall wholly
// into one of 16 bands of equal width on the mel scale
// mel(f) = 2595 log10(1 + f / 700). The summed magnitudes are then read
// against the loudest band as ln(1 + band / peak + 1e-6): the loudest band
// gives about ln 2, an empty one about 1e-6.

#include <array>
#include <cstdint>
#include <span>

namespace mln::fft {

inline constexpr std::size_t kMelBandCount = 16;

// The single-precision epsilon guarding empty spectra.
inline constexpr float kSpectrumEpsilon = 1.1920929e-7f;

// f(k) = k * rate / fft_size in single precision.
float bin_frequency(std::size_t k, std::uint32_t sample_rate, std::uint64_t fft_size) noexcept;

// 2595 log10(1 + f / 700) in single precision.
float mel_from_hz(float hz) noexcept;

// 16 zeros when the bin count, the rate or the FFT size is 0; the raw sums
// when no band holds more than epsilon.
std::array<float, kMelBandCount> mel_band_energies(std::span<const float> magnitudes,
                                                   std::uint32_t sample_rate,
                                                   std::uint64_t fft_size) noexcept;

}  // namespace mln::fft
