#include "core/harmony/pitch_class.hpp"

#include <string>

#include "core/base/parse_pitch_class.hpp"
#include "core/base/pitch_class_names.hpp"
#include "core/harmony/chord.hpp"

namespace mln::harmony {
namespace {

// Chord roots are read without regard to letter case, so "B" after the
// letter is a flat too ("BB" is B flat); the music signs count as "#" and "b".
constexpr PitchAccidental kRootAccidentals[] = {
    {"#", 1}, {"b", -1}, {"B", -1}, {"\u266F", 1}, {"\u266D", -1}};

}  // namespace

std::string_view pitch_class_text(std::uint8_t pitch_class) noexcept {
  return kSharpPitchClassNames[pitch_class % 12];
}

std::string_view pitch_class_name(std::uint8_t pitch_class) noexcept {
  return kSharpPitchClassNames[pitch_class % 12];
}

std::expected<std::uint8_t, ChordParseError> parse_pitch_class(std::string_view text) {
  if (const auto pitch_class = mln::parse_pitch_class(text, kRootAccidentals)) return *pitch_class;
  return std::unexpected(ChordParseError{ChordParseError::Kind::InvalidRoot, std::string(text)});
}

}  // namespace mln::harmony
