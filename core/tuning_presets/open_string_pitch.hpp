#pragma once
// Open-string lists of the bass tunings, lowest string first: the one table
// of open-string pitches. The engraved tablature reads these lists; the
// editor's tunings derive theirs from the same ones.

#include <array>
#include <cstdint>
#include <span>

namespace mln::tuning_presets {

struct OpenStringPitch {
  std::uint8_t pitch_class = 0;  // 0 = C .. 11 = B
  std::uint8_t octave = 0;

  constexpr int midi_pitch() const noexcept { return 12 * (octave + 1) + pitch_class; }
  friend bool operator==(const OpenStringPitch&, const OpenStringPitch&) = default;
};

inline constexpr OpenStringPitch kB0{11, 0};
inline constexpr OpenStringPitch kD1{2, 1};
inline constexpr OpenStringPitch kE1{4, 1};
inline constexpr OpenStringPitch kA1{9, 1};
inline constexpr OpenStringPitch kD2{2, 2};
inline constexpr OpenStringPitch kG2{7, 2};
inline constexpr OpenStringPitch kC3{0, 3};

inline constexpr std::array<OpenStringPitch, 4> kStandard4{kE1, kA1, kD2, kG2};
inline constexpr std::array<OpenStringPitch, 5> kStandard5{kB0, kE1, kA1, kD2, kG2};
inline constexpr std::array<OpenStringPitch, 6> kStandard6{kB0, kE1, kA1, kD2, kG2, kC3};
inline constexpr std::array<OpenStringPitch, 4> kDropD{kD1, kA1, kD2, kG2};

std::span<const OpenStringPitch> tuning_standard_4() noexcept;  // E1 A1 D2 G2
std::span<const OpenStringPitch> tuning_standard_5() noexcept;  // B0 E1 A1 D2 G2
std::span<const OpenStringPitch> tuning_standard_6() noexcept;  // B0 E1 A1 D2 G2 C3
std::span<const OpenStringPitch> tuning_drop_d() noexcept;      // D1 A1 D2 G2

}  // namespace mln::tuning_presets
