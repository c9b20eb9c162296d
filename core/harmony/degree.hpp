#pragma once
// Scale-degree labels of chords relative to a key ("5" + "7" for G7 in C).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/harmony/chord.hpp"

namespace mln::harmony {

// Degree names by semitones above the tonic; the minor table spells nine
// semitones as "b7".
std::string_view major_degree_text(std::uint8_t semitones) noexcept;
std::string_view minor_degree_text(std::uint8_t semitones) noexcept;

// The suffix a degree label carries for a quality: the minor family gives
// "m", the diminished pair "dim", every other quality its own suffix.
std::string_view degree_suffix(ChordQuality quality) noexcept;

// Callers never pass a key whose mode is "unknown"; they store no label then.
std::optional<std::string> chord_degree_label(const Chord& chord, std::uint8_t tonic, bool minor);

// Final check of a label: trimmed, "unknown"-free, starting (after one
// accidental) with a degree 1..7, and "x/x" on the same degree cut to "x".
std::optional<std::string> normalize_degree_label(std::string_view label);

}  // namespace mln::harmony
