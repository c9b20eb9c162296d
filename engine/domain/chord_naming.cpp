/*
 * Turns chord regions into the labels of a chord lane, as note names or as degrees of a key, and
 * estimates that key when none is usable. Each region's name is parsed into root, bass and suffix;
 * the parsed chords vote for a key, and the labels are then built from the same parse. Pitch
 * classes stay within 0 to 11 by wrapping after each sum. A pitch shift changes the note names but
 * not the degrees, which stay relative to the unshifted key.
 */
#include "engine/domain/chord_naming.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/base/ascii_lower.hpp"
#include "core/base/numeric.hpp"
#include "core/base/parse_pitch_class.hpp"
#include "core/base/pitch_class_names.hpp"
#include "core/base/saturating_add.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/base/unicode_trim.hpp"

namespace mln::domain {
namespace {

// Indexed by semitones above the tonic, with one spelling for each distance: 6 is "#4" and is not
// written "b5".
constexpr std::array<std::string_view, 12> kDegreeNames = {
    "1", "b2", "2", "b3", "3", "4", "#4", "5", "b6", "6", "b7", "7"};

// Each sign takes three bytes in UTF-8, which is the step accidental_run makes over it.
constexpr std::string_view kSharpSign = "\u266F";
constexpr std::string_view kFlatSign = "\u266D";

// Evidence a chord gives for a key, by the chord root's distance in
// semitones above the key's tonic.
struct KeyWeights {
  // The table fills these by position, so reordering them changes the meaning of each row.
  float major_key_major_chord, major_key_minor_chord, minor_key_major_chord, minor_key_minor_chord;
};
// The row is the wrapped distance from tonic to chord root. For a G major chord and the tonic C it
// is row 7, which gives C major 4 and C minor 3.
constexpr std::array<KeyWeights, 12> kKeyWeights = {{
    {4.0f, 2.0f, 2.0f, 4.0f},
    {0.2f, 0.2f, 0.2f, 0.2f},
    {2.0f, 3.5f, 2.0f, 2.0f},
    {0.2f, 0.2f, 3.5f, 2.0f},
    {2.0f, 3.5f, 0.2f, 0.2f},
    {4.0f, 2.0f, 2.0f, 4.0f},
    {0.2f, 0.2f, 0.2f, 0.2f},
    {4.0f, 2.0f, 3.0f, 2.0f},
    {0.2f, 0.2f, 3.5f, 2.0f},
    {2.0f, 3.5f, 0.2f, 0.2f},
    {0.2f, 0.2f, 3.5f, 2.0f},
    {2.0f, 2.0f, 0.2f, 0.2f},  // a diminished chord on the leading tone: 3.5
}};

// Up to two accidentals, in one spelling each; only a lower-case "b" is a flat.
constexpr PitchAccidental kNameAccidentals[] = {{"#", 1},        {"b", -1},       {"x", 2},
                                               {"##", 2},       {"bb", -2},      {kSharpSign, 1},
                                               {kFlatSign, -1}, {"\u266F\u266F", 2}, {"\u266D\u266D", -2}};

// The remainder of a negative number is negative in C++, so 12 is added and the remainder taken
// again: -1 becomes 11.
std::uint8_t wrap12(std::int64_t v) noexcept { return static_cast<std::uint8_t>(((v % 12) + 12) % 12); }

// A shift that rounds to 0, such as 0.4, counts as no shift, so names keep their own spelling.
std::int32_t whole_shift(float pitch_shift) noexcept {
  return round_saturating<std::int32_t>(pitch_shift);
}

// Length of the accidental characters at the start of `text`.
std::size_t accidental_run(std::string_view text) noexcept {
  // Takes the whole run, however long, and leaves judging it to the pitch parser; "C#b" is
  // therefore not read as C# with a suffix "b". A flat straight after the letter belongs to the
  // root, so "Cb5" is C flat with the suffix "5".
  std::size_t i = 0;
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    if (rest[0] == '#' || rest[0] == 'b') {
      ++i;
    } else if (rest.starts_with(kSharpSign) || rest.starts_with(kFlatSign)) {
      i += 3;
    } else {
      break;
    }
  }
  return i;
}

std::string degree_suffix(std::string_view suffix) {
  const std::string s = ascii_lower(suffix);
  if (s == "m" || s == "-") return "m";
  if (s.size() == 2 && s[0] == '-') return "m";
  if (s.size() >= 3 && (s.starts_with("min") || s.starts_with('-'))) {
    // Only an exact "min7" keeps its number; longer forms such as "min9" shorten to "m".
    return s == "min7" ? "m7" : "m";
  }
  if (s.find("dim") != std::string::npos) return "dim";
  if (s.find("aug") != std::string::npos) return "aug";
  // The brackets keep the suffix apart from the degree number: a G7 in C reads "5(7)", not "57".
  if (!suffix.empty() && suffix[0] >= '0' && suffix[0] <= '9') return fmt::format("({})", suffix);
  return std::string(suffix);
}

}  // namespace

std::optional<std::uint8_t> parse_pitch_class(std::string_view text) {
  return mln::parse_pitch_class(text, kNameAccidentals);
}

// Keeps the ten common sharp and flat spellings, turning the musical signs into "#" and "b". Other
// valid spellings take the sharp name of their pitch, so "Cb" becomes "B".
std::optional<std::string> preferred_root_name(std::string_view text) {
  const std::string_view t = trim_unicode_white_space(text);
  static constexpr std::string_view kKept[] = {"C#", "Db", "D#", "Eb", "F#",
                                               "Gb", "G#", "Ab", "A#", "Bb"};
  for (std::string_view name : kKept) {
    if (t == name) return std::string(name);
    const std::string_view sign = name[1] == '#' ? kSharpSign : kFlatSign;
    if (t.size() == 1 + sign.size() && t[0] == name[0] && t.substr(1) == sign) {
      return std::string(name);
    }
  }
  if (t.size() == 1 && t[0] >= 'A' && t[0] <= 'G') return std::string(t);
  if (const auto pc = parse_pitch_class(t)) return std::string(kSharpPitchClassNames[*pc]);
  return std::nullopt;
}

// Yields nothing for the no-chord marks and for a root that cannot be read, and callers skip such
// regions.
std::optional<ParsedChordName> parse_chord_name(std::string_view text) {
  const std::string_view t = trim_unicode_white_space(text);
  if (t.empty() || t == "N" || t == "n" || ascii_iequals(t, "n.c.")) return std::nullopt;

  std::string_view root_part = t;
  std::optional<std::string_view> bass_part;
  if (const auto slash = t.find('/'); slash != std::string_view::npos) {
    root_part = trim_unicode_white_space(t.substr(0, slash));
    bass_part = trim_unicode_white_space(t.substr(slash + 1));
  }
  if (root_part.empty() || !pitch_letter_value(root_part[0])) return std::nullopt;
  const std::size_t root_len = 1 + accidental_run(root_part.substr(1));
  const std::string_view root_text = root_part.substr(0, root_len);
  const auto root = parse_pitch_class(root_text);
  if (!root) return std::nullopt;

  ParsedChordName parsed;
  parsed.root = *root;
  parsed.root_name = preferred_root_name(root_text).value_or(std::string(kSharpPitchClassNames[*root]));
  if (bass_part) {
    // An unreadable bass is dropped while the chord itself is kept.
    if (const auto bass = parse_pitch_class(*bass_part)) {
      parsed.bass = ChordNameBass{
          *bass, preferred_root_name(*bass_part).value_or(std::string(kSharpPitchClassNames[*bass]))};
    }
  }
  // Colons and the plain quality words are normalised so that "C", "Cmaj" and "C:maj" give one
  // label. Only a whole word matches: "maj7" stays as written.
  std::string_view suffix = trim_unicode_white_space(root_part.substr(root_len));
  while (suffix.starts_with(':')) suffix.remove_prefix(1);
  const std::string lower = ascii_lower(suffix);
  if (lower == "maj" || lower == "major") {
    parsed.suffix.clear();
  } else if (lower == "min" || lower == "minor") {
    parsed.suffix.push_back('m');  // suffix starts empty
  } else {
    parsed.suffix = std::string(suffix);
  }
  return parsed;
}

std::optional<KeySignature> effective_key(std::span<const ChordRegion> regions,
                                          const std::optional<KeySignature>& key) {
  // A given key wins unless its mode is "unknown" or its tonic cannot be parsed; otherwise the
  // chords decide.
  if (key && !ascii_iequals(key->mode, "unknown") && parse_pitch_class(key->tonic)) return *key;

  std::array<float, 24> scores{};  // major keys on C..B, then minor keys on C..B
  for (const ChordRegion& region : regions) {
    const auto chord = parse_chord_name(harmony::chord_region_name(region));
    if (!chord) continue;
    // NaN is handled first because std::max would return it here, and one NaN weight would spoil
    // all 24 scores.
    const float confidence = std::isnan(region.confidence) ? 0.2f : std::max(region.confidence, 0.2f);
    const std::uint64_t length = saturating_sub(region.end_ms, region.start_ms);
    // Weight is confidence times seconds, with at least 250 ms counted: 2 s at confidence 0.5
    // weighs 1.0.
    const float w = confidence * static_cast<float>(std::max<std::uint64_t>(length, 250)) / 1000.0f;
    // The second test keeps "maj7" from counting as minor, since it also starts with "m".
    const bool minor = chord->suffix.starts_with('m') && !chord->suffix.starts_with("maj");
    const bool diminished = chord->suffix.find("dim") != std::string::npos;
    for (int tonic = 0; tonic < 12; ++tonic) {
      const std::uint8_t d = wrap12(int{chord->root} - tonic);
      const KeyWeights& row = kKeyWeights[d];
      float major_weight = minor ? row.major_key_minor_chord : row.major_key_major_chord;
      // A diminished chord otherwise uses the major-chord column, which holds only 2.0 here; B dim
      // is thus strong evidence for C major.
      if (d == 11 && diminished) major_weight = 3.5f;
      const float minor_weight = minor ? row.minor_key_minor_chord : row.minor_key_major_chord;
      scores[tonic] += w * major_weight;
      scores[12 + tonic] += w * minor_weight;
    }
  }

  // Minor keys fill the second half, so a tie between a major and a minor key goes to the minor. A
  // lone C major chord gives C, F and G major 4 each, and G wins as the last of them.
  std::size_t best = 0;
  for (std::size_t i = 1; i < scores.size(); ++i) {
    if (scores[i] >= scores[best]) best = i;  // a later equal score wins
  }
  // Holds when no region gave a readable chord, as all scores are then still zero.
  if (!(scores[best] > 0.0f)) return std::nullopt;
  return KeySignature{std::string(kSharpPitchClassNames[best % 12]), best < 12 ? "major" : "minor", 0.0f};
}

std::vector<ChordLaneItem> chord_lane_labels(std::span<const ChordRegion> regions,
                                             std::uint64_t lane_end_ms,
                                             const std::optional<KeySignature>& key,
                                             bool degree_mode, float pitch_shift,
                                             std::uint64_t playhead_ms) {
  const std::optional<KeySignature> ek = effective_key(regions, key);
  // -1 when there is no key to take degrees from.
  int tonic = -1;
  if (ek) {
    if (const auto pc = parse_pitch_class(ek->tonic)) tonic = *pc;
  }
  const std::int32_t shift = whole_shift(pitch_shift);

  std::vector<ChordLaneItem> items;
  items.reserve(regions.size());
  for (const ChordRegion& region : regions) {
    const std::uint64_t start = std::min(region.start_ms, lane_end_ms);
    // An empty or reversed region is widened to 1 ms, without overflowing at the largest value,
    // and then cut at the lane's end. One that starts at or past that end is left with no length
    // and is skipped below.
    const std::uint64_t end =
        std::min(std::max(region.end_ms, start == UINT64_MAX ? start : start + 1), lane_end_ms);
    if (region.start_ms >= end) continue;
    const auto chord = parse_chord_name(harmony::chord_region_name(region));
    if (!chord) continue;

    // The sum is 64-bit because adding the root to a shift near the 32-bit limit could overflow.
    const std::uint8_t root = wrap12(std::int64_t{chord->root} + shift);
    // Any nonzero shift uses sharp names, even a full octave: "Bb" shifted by 12 reads "A#".
    const std::string_view root_name =
        shift != 0 ? kSharpPitchClassNames[root] : std::string_view(chord->root_name);
    std::string absolute = fmt::format("{}{}", root_name, chord->suffix);
    if (chord->bass) {
      const std::uint8_t bass = wrap12(std::int64_t{chord->bass->pitch_class} + shift);
      // A bass equal to the root adds nothing, so "C/C" reads "C".
      if (bass != root) {
        const std::string_view bass_name =
            shift != 0 ? kSharpPitchClassNames[bass] : std::string_view(chord->bass->name);
        absolute = fmt::format("{}{}/{}", root_name, chord->suffix, bass_name);
      }
    }

    std::optional<std::string> degree;
    if (tonic >= 0) {
      // Degrees use the untransposed root: they do not move with the shift.
      const std::string_view name = kDegreeNames[wrap12(int{chord->root} - tonic)];
      const std::string suffix = degree_suffix(chord->suffix);
      // In C, "G7/B" becomes "5(7)/7".
      if (chord->bass && chord->bass->pitch_class != chord->root) {
        degree = fmt::format("{}{}/{}", name, suffix,
                             kDegreeNames[wrap12(int{chord->bass->pitch_class} - tonic)]);
      } else {
        degree = fmt::format("{}{}", name, suffix);
      }
    }

    // The alternate is the degree whenever a key exists, whatever the mode. Without a key both
    // texts are the absolute name, so degree mode still shows something.
    std::string alternate = degree ? *degree : absolute;
    std::string label = degree_mode && degree ? *degree : absolute;
    // Joins a repeat of the shown label across a gap of up to 80 ms: after an item ending at 1000,
    // a start at 1080 joins and 1081 does not. The joined item keeps the first one's alternate.
    if (!items.empty() && items.back().label == label &&
        start <= saturating_add(items.back().end_ms, 80)) {
      ChordLaneItem& last = items.back();
      last.end_ms = std::max(last.end_ms, end);
      // Must follow the new end, so that a playhead in the added span or the bridged gap counts as
      // active.
      last.active = last.start_ms <= playhead_ms && playhead_ms < last.end_ms;
      continue;
    }
    items.push_back({std::move(label), std::move(alternate), start, end,
                     start <= playhead_ms && playhead_ms < end});
  }
  return items;
}

// Uses only the key it is given and does not estimate one. A missing key, an unreadable tonic or a
// mode other than major or minor gives an empty string.
std::string transposed_key_label(const std::optional<KeySignature>& key, float pitch_shift) {
  if (!key) return {};
  const auto tonic = parse_pitch_class(key->tonic);
  if (!tonic) return {};
  const std::int32_t shift = whole_shift(pitch_shift);
  const std::uint8_t index = wrap12(std::int64_t{*tonic} + shift);
  // Without a shift the key keeps its own spelling, "Bb maj"; shifted by 3 it reads "C# maj".
  const std::string name = shift == 0
                               ? preferred_root_name(key->tonic).value_or(std::string(kSharpPitchClassNames[index]))
                               : std::string(kSharpPitchClassNames[index]);
  const std::string mode = ascii_lower(trim_unicode_white_space(key->mode));
  std::string_view short_mode;
  if (mode == "minor") {
    short_mode = "min";
  } else if (mode == "major") {
    short_mode = "maj";
  } else {
    return {};
  }
  return fmt::format("{} {}", name, short_mode);
}

}  // namespace mln::domain
