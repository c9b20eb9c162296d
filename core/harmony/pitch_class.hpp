#pragma once
// Pitch classes: 0 (C) to 11 (B); 12 stands for "no bass note" wherever a
// bass pitch class is stored. Every text we make spells with sharps; flats
// and the music sharp and flat signs are accepted on input.

#include <cstdint>
#include <expected>
#include <string_view>

namespace mln::harmony {

struct ChordParseError;

inline constexpr std::uint8_t kNoBass = 12;

// Sharp spelling of a pitch class; values above 11 are taken modulo 12.
std::string_view pitch_class_text(std::uint8_t pitch_class) noexcept;

// The engine's naming table (same spellings); used by key and chord naming.
std::string_view pitch_class_name(std::uint8_t pitch_class) noexcept;

// A root or bass name ("C", "Db", "F#", "b\u266D"...) to its pitch class.
// Fails with InvalidRoot carrying the untrimmed input.
std::expected<std::uint8_t, ChordParseError> parse_pitch_class(std::string_view text);

}  // namespace mln::harmony
