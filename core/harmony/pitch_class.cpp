#include "core/harmony/pitch_class.hpp"

#include <array>
#include <string>

#include "core/base/unicode_trim.hpp"
#include "core/harmony/chord.hpp"

namespace mln::harmony {
namespace {

constexpr std::array<std::string_view, 12> kSharpNames = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Kept apart from kSharpNames on purpose: key naming reads this one, chord
// symbols the other, and either may change spelling on its own later.
constexpr std::array<std::string_view, 12> kPitchClassNames = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

constexpr std::string_view kFlatSign = "\u266D";
constexpr std::string_view kSharpSign = "\u266F";

}  // namespace

std::string_view pitch_class_text(std::uint8_t pitch_class) noexcept {
  return kSharpNames[pitch_class % 12];
}

std::string_view pitch_class_name(std::uint8_t pitch_class) noexcept {
  return kPitchClassNames[pitch_class % 12];
}

std::expected<std::uint8_t, ChordParseError> parse_pitch_class(std::string_view text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  // Anything longer than a letter and one accidental sign cannot match.
  std::string key;
  std::size_t i = 0;
  bool first = true;
  while (i < trimmed.size() && key.size() <= 2) {
    const std::string_view rest = trimmed.substr(i);
    if (!first && rest.starts_with(kFlatSign)) {
      key.push_back('B');
      i += kFlatSign.size();
    } else if (!first && rest.starts_with(kSharpSign)) {
      key.push_back('#');
      i += kSharpSign.size();
    } else {
      char c = trimmed[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      key.push_back(c);
      ++i;
    }
    first = false;
  }
  if (i == trimmed.size()) {
    if (key.size() == 1) {
      switch (key[0]) {
        case 'A': return 9;
        case 'B': return 11;
        case 'C': return 0;
        case 'D': return 2;
        case 'E': return 4;
        case 'F': return 5;
        case 'G': return 7;
        default: break;
      }
    } else if (key.size() == 2) {
      struct Entry {
        std::string_view key;
        std::uint8_t pitch_class;
      };
      static constexpr std::array<Entry, 14> kTwo = {{{"B#", 0},
                                                      {"C#", 1},
                                                      {"DB", 1},
                                                      {"D#", 3},
                                                      {"EB", 3},
                                                      {"FB", 4},
                                                      {"E#", 5},
                                                      {"F#", 6},
                                                      {"GB", 6},
                                                      {"G#", 8},
                                                      {"AB", 8},
                                                      {"A#", 10},
                                                      {"BB", 10},
                                                      {"CB", 11}}};
      for (const Entry& e : kTwo) {
        if (e.key == key) return e.pitch_class;
      }
    }
  }
  return std::unexpected(ChordParseError{ChordParseError::Kind::InvalidRoot, std::string(text)});
}

}  // namespace mln::harmony
