#pragma once
// How far a spectrum sits from equal temperament (A4 = 440 Hz), in cents.
//
// Thread: any. Realtime-safe: yes.

#include <cstdint>
#include <optional>
#include <span>

namespace mln::temperament {

// The magnitude-weighted mean deviation, -50 ..= 50 cents, of the bins from 1
// with 50 <= f <= 5000 Hz from their nearest MIDI note. Nothing when the bin
// count, the rate or the FFT size is 0, or when those bins carry no more
// weight than the single-precision epsilon.
std::optional<float> estimate_tuning_offset_cents(std::span<const float> magnitudes,
                                                  std::uint32_t sample_rate,
                                                  std::uint64_t fft_size) noexcept;

}  // namespace mln::temperament
