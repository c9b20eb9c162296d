/*
 * Turns chord text into a Chord and detected chords back into text, over constant tables indexed
 * by enum value. parse_chord_symbol first tries parse_quick, which needs a spelling from a small
 * case-folded table; a failure there falls through to the formula parser, whose error is the one
 * reported. Both routes rebuild the symbol from the parsed parts, so Cmin7 and C-7 both end as
 * Cm7. Enum order and row order must change together.
 */
#include "core/harmony/chord.hpp"

#include <array>

#include "core/base/ascii_lower.hpp"
#include "core/base/unicode_trim.hpp"
#include "core/harmony/chord_formula.hpp"
#include "core/harmony/pitch_class.hpp"

namespace mln::harmony {
namespace {

struct QualityInfo {
  std::string_view suffix;
  std::span<const std::uint8_t> intervals;
};

// Semitones above the root, ascending from 0. Ninths and higher stay above the octave, so add9 has
// a 14 where sus2 has a 2. resolve_chord_quality compares these lists element by element, so their
// order counts.
constexpr std::uint8_t kMaj[] = {0, 4, 7};
constexpr std::uint8_t kMin[] = {0, 3, 7};
constexpr std::uint8_t kDom7[] = {0, 4, 7, 10};
constexpr std::uint8_t kMaj7[] = {0, 4, 7, 11};
constexpr std::uint8_t kMin7[] = {0, 3, 7, 10};
constexpr std::uint8_t kMinMaj7[] = {0, 3, 7, 11};
constexpr std::uint8_t kHalfDim7[] = {0, 3, 6, 10};
constexpr std::uint8_t kDim7[] = {0, 3, 6, 9};
constexpr std::uint8_t kDim[] = {0, 3, 6};
constexpr std::uint8_t kAug[] = {0, 4, 8};
constexpr std::uint8_t kSus2[] = {0, 2, 7};
constexpr std::uint8_t kSus4[] = {0, 5, 7};
constexpr std::uint8_t k7Sus4[] = {0, 5, 7, 10};
constexpr std::uint8_t kAdd9[] = {0, 4, 7, 14};
constexpr std::uint8_t kSix[] = {0, 4, 7, 9};
constexpr std::uint8_t kMin6[] = {0, 3, 7, 9};
constexpr std::uint8_t kNine[] = {0, 4, 7, 10, 14};
constexpr std::uint8_t kMaj9[] = {0, 4, 7, 11, 14};
constexpr std::uint8_t kMin9[] = {0, 3, 7, 10, 14};
constexpr std::uint8_t kEleven[] = {0, 4, 7, 10, 14, 17};
constexpr std::uint8_t kThirteen[] = {0, 4, 7, 10, 14, 17, 21};

// Row number equals the ChordQuality value, so row 6 must be HalfDiminished7. Row 0, major, is
// also the fallback of quality_intervals.
constexpr std::array<QualityInfo, kChordQualityCount> kQualities = {{
    {"", kMaj},
    {"m", kMin},
    {"7", kDom7},
    {"maj7", kMaj7},
    {"m7", kMin7},
    {"mMaj7", kMinMaj7},
    {"m7b5", kHalfDim7},
    {"dim7", kDim7},
    {"dim", kDim},
    {"aug", kAug},
    {"sus2", kSus2},
    {"sus4", kSus4},
    {"7sus4", k7Sus4},
    {"add9", kAdd9},
    {"6", kSix},
    {"m6", kMin6},
    {"9", kNine},
    {"maj9", kMaj9},
    {"m9", kMin9},
    {"11", kEleven},
    {"13", kThirteen},
}};

using Q = ChordQuality;
// Indexed by ChordKind, whose order differs from ChordQuality: kind 2 is Diminished, quality 2 is
// Dominant7. NoChord is 21, one past the last entry, and so yields no quality.
constexpr std::array<Q, 21> kKindQualities = {
    Q::Major,   Q::Minor,       Q::Diminished,  Q::Diminished7, Q::HalfDiminished7, Q::Augmented,
    Q::Sus2,    Q::Sus4,        Q::SevenSus4,   Q::Dominant7,   Q::Major7,          Q::Minor7,
    Q::MinorMajor7, Q::Add9,    Q::Six,         Q::Minor6,      Q::Nine,            Q::Major9,
    Q::Minor9,  Q::Eleven,      Q::Thirteen};

struct QuickSpelling {
  std::string_view text;  // already folded to ASCII lower case
  ChordQuality quality;
};

// Common spellings, looked up after ASCII lower-casing ("ø", "°", "Δ", "△"
// are U+00F8, U+00B0, U+0394, U+25B3).
constexpr QuickSpelling kQuick[] = {
    {"+", Q::Augmented},
    {"6", Q::Six},
    {"7", Q::Dominant7},
    {"9", Q::Nine},
    {"m", Q::Minor},
    {"m7", Q::Minor7},
    {"\u00F8", Q::HalfDiminished7},
    {"\u00B0", Q::Diminished},
    {"m6", Q::Minor6},
    {"m9", Q::Minor9},
    {"11", Q::Eleven},
    {"13", Q::Thirteen},
    {"maj", Q::Major},
    {"min", Q::Minor},
    {"ma7", Q::Major7},
    {"\u03947", Q::Major7},
    {"\u00F87", Q::HalfDiminished7},
    {"\u00B07", Q::Diminished7},
    {"dim", Q::Diminished},
    {"aug", Q::Augmented},
    {"sus", Q::Sus4},
    {"ma9", Q::Major9},
    {"dom7", Q::Dominant7},
    {"maj7", Q::Major7},
    {"\u25B37", Q::Major7},
    {"min7", Q::Minor7},
    {"m\u03947", Q::MinorMajor7},
    {"m7b5", Q::HalfDiminished7},
    {"dim7", Q::Diminished7},
    {"sus2", Q::Sus2},
    {"sus4", Q::Sus4},
    {"7sus", Q::SevenSus4},
    {"sus7", Q::SevenSus4},
    {"add9", Q::Add9},
    {"min6", Q::Minor6},
    {"maj9", Q::Major9},
    {"min9", Q::Minor9},
    {"major", Q::Major},
    {"minor", Q::Minor},
    {"mmaj7", Q::MinorMajor7},
    {"m\u25B37", Q::MinorMajor7},
    {"7sus4", Q::SevenSus4},
    {"major7", Q::Major7},
    {"minor7", Q::Minor7},
    {"minor6", Q::Minor6},
    {"major9", Q::Major9},
    {"minor9", Q::Minor9},
    {"minmaj7", Q::MinorMajor7},
    {"halfdim", Q::HalfDiminished7},
    {"half-dim", Q::HalfDiminished7},
    {"minormaj7", Q::MinorMajor7},
};

// Expects a trimmed suffix. An empty result means only that this table lacks the spelling: m11
// fails here and is found by the formula parser.
std::optional<ChordQuality> quick_quality(std::string_view suffix) {
  // Upper-case M marks major before case folding erases it.
  if (suffix == "M") return Q::Major;
  // Once folded, M6, M7 and M9 would match the minor rows m6, m7 and m9.
  if (suffix == "M6") return Q::Six;
  if (suffix == "M7") return Q::Major7;
  if (suffix == "M9") return Q::Major9;
  // The longest table spelling, minormaj7, has 9 bytes, so nothing longer can match. A longer row
  // needs a higher limit, counted in bytes and not characters.
  if (suffix.size() > 9) return std::nullopt;
  const std::string folded = ascii_lower(suffix);
  if (folded.empty()) return Q::Major;
  for (const QuickSpelling& s : kQuick) {
    if (s.text == folded) return s.quality;
  }
  return std::nullopt;
}

// Gives up at the first part it cannot read, without saying why. On success the symbol is
// respelled: "Db min7" becomes C#m7.
std::optional<Chord> parse_quick(std::string_view text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  std::string_view chord_part = trimmed;
  std::uint8_t bass = kNoBass;
  bool has_bass = false;
  // Splits at the first slash. For C6/9 that leaves 9, which is no pitch class, so this attempt
  // ends and parse_chord_formula reads 6/9 as a suffix.
  if (const auto slash = trimmed.find('/'); slash != std::string_view::npos) {
    const std::string_view bass_part = trim_unicode_white_space(trimmed.substr(slash + 1));
    if (bass_part.empty()) return std::nullopt;
    auto b = parse_pitch_class(bass_part);
    if (!b) return std::nullopt;
    bass = *b;
    has_bass = true;
    chord_part = trim_unicode_white_space(trimmed.substr(0, slash));
  }
  auto split = split_chord_root(chord_part);
  if (!split) return std::nullopt;
  auto root = parse_pitch_class(split->first);
  if (!root) return std::nullopt;
  const auto quality = quick_quality(trim_unicode_white_space(split->second));
  if (!quality) return std::nullopt;

  Chord chord;
  chord.symbol.append(pitch_class_text(*root)).append(quality_suffix(*quality));
  // A bass equal to the root is kept here, while chord_symbol_text drops it.
  if (has_bass) chord.symbol.append("/").append(pitch_class_text(bass));
  const auto intervals = quality_intervals(*quality);
  chord.intervals.assign(intervals.begin(), intervals.end());
  chord.root = *root;
  chord.bass = bass;
  chord.quality = *quality;
  return chord;
}

}  // namespace

// An out-of-range value reads as major instead of indexing past the table. The span refers to
// static constants, so it stays valid.
std::span<const std::uint8_t> quality_intervals(ChordQuality quality) noexcept {
  const auto i = static_cast<std::size_t>(quality);
  return i < kQualities.size() ? kQualities[i].intervals : kQualities[0].intervals;
}

std::string_view quality_suffix(ChordQuality quality) noexcept {
  const auto i = static_cast<std::size_t>(quality);
  return i < kQualities.size() ? kQualities[i].suffix : std::string_view();
}

std::optional<ChordQuality> chord_kind_quality(ChordKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  if (i >= kKindQualities.size()) return std::nullopt;
  return kKindQualities[i];
}

std::string_view chord_kind_suffix(ChordKind kind) noexcept {
  const auto q = chord_kind_quality(kind);
  return q ? quality_suffix(*q) : std::string_view();
}

// The root keeps the case it was written in; only the check uses upper case. The rest is neither
// trimmed nor examined: "C m7" gives "C" and " m7".
std::expected<std::pair<std::string, std::string>, ChordParseError> split_chord_root(
    std::string_view text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  if (trimmed.empty()) {
    return std::unexpected(ChordParseError{ChordParseError::Kind::EmptyText, std::string(text)});
  }
  char first = trimmed[0];
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 'a' + 'A');
  if (first < 'A' || first > 'G') {
    return std::unexpected(
        ChordParseError{ChordParseError::Kind::InvalidRoot, std::string(trimmed)});
  }
  std::size_t root_len = 1;
  const std::string_view after = trimmed.substr(1);
  // An accidental right after the letter goes to the root: Ab6 is A flat with suffix 6, not A with
  // b6.
  if (!after.empty() && (after[0] == '#' || after[0] == 'b' || after[0] == 'B')) {
    root_len = 2;
  } else if (after.starts_with("\u266D") || after.starts_with("\u266F")) {
    // One byte for the letter plus three for the sign in UTF-8.
    root_len = 4;
  }
  return std::pair{std::string(trimmed.substr(0, root_len)), std::string(trimmed.substr(root_len))};
}

std::expected<Chord, ChordParseError> parse_chord_symbol(std::string_view text) {
  if (auto quick = parse_quick(text)) return std::move(*quick);

  // Starts again from the raw text, because the formula route does its own clean-up and keeps
  // upper and lower case apart.
  auto match = parse_chord_formula(text);
  if (!match) return std::unexpected(std::move(match.error()));
  Chord chord;
  chord.symbol = std::move(match->symbol);
  chord.intervals.assign(match->formula->intervals.begin(), match->formula->intervals.end());
  chord.root = match->root;
  chord.bass = match->bass;
  // The intervals stay exact while the quality is reduced to one of the 21: C7b9 keeps {0, 4, 7,
  // 10, 13} and gets Dominant7.
  chord.quality = resolve_chord_quality(match->formula->intervals);
  return chord;
}

// Root 9, kind Minor7 and bass 0 give Am7/C.
std::optional<std::string> chord_symbol_text(std::uint8_t root, ChordKind kind, std::uint8_t bass) {
  const auto quality = chord_kind_quality(kind);
  if (!quality) return std::nullopt;
  std::string text;
  text.append(pitch_class_text(root)).append(quality_suffix(*quality));
  if (bass != kNoBass && bass != root) text.append("/").append(pitch_class_text(bass));
  return text;
}

}  // namespace mln::harmony
