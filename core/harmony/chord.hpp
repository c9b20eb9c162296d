#pragma once
// Chord vocabulary: qualities with their interval sets, the detection-order
// kinds, the parsed Chord record, and the parser used by every caller.
//
//   ChordQuality / quality_intervals / quality_suffix   parser order, 21 values
//   ChordKind / chord_kind_suffix / chord_kind_quality  detection order, 21 = no chord
//   split_chord_root, parse_chord_symbol                text to Chord
//   chord_symbol_text                                   detected chord to text

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mln::harmony {

enum class ChordQuality : std::uint8_t {
  Major = 0,
  Minor,
  Dominant7,
  Major7,
  Minor7,
  MinorMajor7,
  HalfDiminished7,
  Diminished7,
  Diminished,
  Augmented,
  Sus2,
  Sus4,
  SevenSus4,
  Add9,
  Six,
  Minor6,
  Nine,
  Major9,
  Minor9,
  Eleven,
  Thirteen,
};
inline constexpr std::uint8_t kChordQualityCount = 21;

// The chord detector's numbering of the same chords; 21 means no chord.
enum class ChordKind : std::uint8_t {
  Major = 0,
  Minor,
  Diminished,
  Diminished7,
  HalfDiminished7,
  Augmented,
  Sus2,
  Sus4,
  SevenSus4,
  Dominant7,
  Major7,
  Minor7,
  MinorMajor7,
  Add9,
  Six,
  Minor6,
  Nine,
  Major9,
  Minor9,
  Eleven,
  Thirteen,
  NoChord,
};

struct Chord {
  std::string symbol;                  // sharp root, canonical suffix, optional "/" and bass
  std::vector<std::uint8_t> intervals;  // ascending semitones above the root, first 0
  std::uint8_t root = 0;                // pitch class 0..11
  std::uint8_t bass = 12;               // pitch class, 12 = no separate bass
  ChordQuality quality = ChordQuality::Major;

  friend bool operator==(const Chord&, const Chord&) = default;
};

// Every caller turns a parse failure into a region without chord, so the
// error carries no message text, only what was wrong and where.
struct ChordParseError {
  enum class Kind : std::uint8_t {
    EmptyText,      // nothing left after trimming and clean-up
    InvalidRoot,    // no note name A..G where the root (or bass) must be
    UnknownSuffix,  // the suffix matches no formula
  };
  Kind kind;
  std::string text;

  friend bool operator==(const ChordParseError&, const ChordParseError&) = default;
};

std::span<const std::uint8_t> quality_intervals(ChordQuality quality) noexcept;
std::string_view quality_suffix(ChordQuality quality) noexcept;

// Unknown kinds (22 and above) read as no chord.
std::string_view chord_kind_suffix(ChordKind kind) noexcept;
std::optional<ChordQuality> chord_kind_quality(ChordKind kind) noexcept;

// Root text (letter plus an optional accidental) and the rest of the symbol.
std::expected<std::pair<std::string, std::string>, ChordParseError> split_chord_root(
    std::string_view text);

// Quick table of common spellings first, then the formula table; only the
// formula route's error is returned.
std::expected<Chord, ChordParseError> parse_chord_symbol(std::string_view text);

// Symbol of a detected chord; none for ChordKind::NoChord. The bass is shown
// only when it is not 12 and differs from the root.
std::optional<std::string> chord_symbol_text(std::uint8_t root, ChordKind kind, std::uint8_t bass);

}  // namespace mln::harmony
