#pragma once
// Spectra of synthetic tones for the tonality tests, made by the same STFT
// the front uses.

#include <cstdint>
#include <vector>

#include "core/fft/stft_spectrum.hpp"
#include "tests/support/tonal_signal.hpp"

namespace mln::tonality::testing {

inline constexpr std::uint32_t kRate = 44100;
inline constexpr std::uint64_t kFrame = 16384;

// The magnitude spectrum of the first frame of a mono signal.
inline std::vector<float> first_spectrum(const std::vector<float>& mono,
                                         std::uint64_t frame_size = kFrame) {
  auto plan = fft::new_stft_plan(frame_size);
  auto m = fft::frame_magnitudes(*plan, mono, frame_size);
  return *m;
}

// One second of the given tones, centred, at 44.1 kHz.
inline std::vector<float> tones_signal(std::initializer_list<test::TonalTone> tones) {
  test::TonalSignal s(kRate, 1.0);
  for (test::TonalTone t : tones) {
    t.start_s = 0.0;
    t.end_s = 1.0;
    s.tone(t);
  }
  return s.render().mono();
}

}  // namespace mln::tonality::testing
