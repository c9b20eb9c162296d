#pragma once
// The twelve pitch classes spelled with sharps, C (0) to B (11): every pitch
// name the system writes uses these.

#include <array>
#include <string_view>

namespace mln {

inline constexpr std::array<std::string_view, 12> kSharpPitchClassNames = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

}  // namespace mln
