#pragma once
// Open-string lists of the engraved bass tablature, lowest string first.

#include <cstdint>
#include <span>

namespace mln::tuning_presets {

struct OpenStringPitch {
  std::uint8_t pitch_class = 0;  // 0 = C .. 11 = B
  std::uint8_t octave = 0;

  constexpr int midi_pitch() const noexcept { return 12 * (octave + 1) + pitch_class; }
  friend bool operator==(const OpenStringPitch&, const OpenStringPitch&) = default;
};

std::span<const OpenStringPitch> tuning_standard_4() noexcept;  // E1 A1 D2 G2
std::span<const OpenStringPitch> tuning_standard_5() noexcept;  // B0 E1 A1 D2 G2
std::span<const OpenStringPitch> tuning_standard_6() noexcept;  // B0 E1 A1 D2 G2 C3
std::span<const OpenStringPitch> tuning_drop_d() noexcept;      // D1 A1 D2 G2

}  // namespace mln::tuning_presets
