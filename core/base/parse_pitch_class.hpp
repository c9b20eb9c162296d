#pragma once
// Pitch names to pitch classes (0 = C .. 11 = B). Chord symbols and the
// editor's chord naming accept different accidental spellings, so each
// passes its own list; the letters and the arithmetic are shared.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace mln {

// One accidental spelling and its shift in semitones.
struct PitchAccidental {
  std::string_view text;
  int semitones = 0;
};

// C 0, D 2, E 4, F 5, G 7, A 9, B 11, in either letter case.
constexpr std::optional<int> pitch_letter_value(char c) noexcept {
  switch (c) {
    case 'C': case 'c': return 0;
    case 'D': case 'd': return 2;
    case 'E': case 'e': return 4;
    case 'F': case 'f': return 5;
    case 'G': case 'g': return 7;
    case 'A': case 'a': return 9;
    case 'B': case 'b': return 11;
    default: return std::nullopt;
  }
}

// After trimming Unicode white space: a letter A to G in either case, then
// nothing or exactly one of `accidentals`; (letter + shift) modulo 12.
std::optional<std::uint8_t> parse_pitch_class(std::string_view text,
                                              std::span<const PitchAccidental> accidentals) noexcept;

}  // namespace mln
