#pragma once
// Single-number descriptors of one magnitude spectrum. Bin k stands for
// k * rate / fft_size Hz (bin_frequency); each returns 0 when the bin count,
// the rate or the FFT size is 0, or when the spectrum holds no more than the
// single-precision epsilon.
//
// Thread: any. Realtime-safe: yes (one or two passes, no allocation).

#include <cstdint>
#include <span>

namespace mln::fft {

// The frequency of the first bin at which the running sum of squared
// magnitudes reaches `fraction` (clamped to 0..1) of their total; half the
// rate when the walk never reaches it (only with NaN input).
float spectral_rolloff(std::span<const float> magnitudes, std::uint32_t sample_rate,
                       std::uint64_t fft_size, float fraction) noexcept;

// The magnitude-weighted mean frequency, bin 0 included.
float spectral_centroid(std::span<const float> magnitudes, std::uint32_t sample_rate,
                        std::uint64_t fft_size) noexcept;

// The share of squared magnitude in 20 Hz ..= upper_hz, clamped to 0..1.
float band_energy_ratio(std::span<const float> magnitudes, std::uint32_t sample_rate,
                        std::uint64_t fft_size, float upper_hz) noexcept;

}  // namespace mln::fft
