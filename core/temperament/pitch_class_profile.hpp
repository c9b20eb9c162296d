#pragma once
// A magnitude spectrum folded onto the 12 pitch classes of equal temperament
// (A4 = 440 Hz, index 0 = C).
//
// Thread: any. Realtime-safe: yes.

#include <array>
#include <cstdint>
#include <span>

namespace mln::temperament {

inline constexpr std::size_t kPitchClassCount = 12;

// Every bin from 1 with low_hz <= f <= high_hz adds its magnitude (negative
// as 0) to the pitch class of its nearest MIDI note; the profile is then
// divided by its sum when that exceeds the single-precision epsilon. Twelve
// zeros when the bin count, the rate or the FFT size is 0.
std::array<float, kPitchClassCount> pitch_class_profile(std::span<const float> magnitudes,
                                                        std::uint32_t sample_rate,
                                                        std::uint64_t fft_size, float low_hz,
                                                        float high_hz) noexcept;

// The fractional MIDI note of a frequency: 12 log2(f / 440) + 69.
float midi_from_hz(float hz) noexcept;

}  // namespace mln::temperament
