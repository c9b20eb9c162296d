/*
 * Turns a chord and a key into a scale-degree label. Root and bass become semitone distances above
 * the tonic, each distance picks a degree name from the major or minor table, and the root's
 * degree gets the quality's suffix. Labels built here and labels from elsewhere pass through
 * normalize_degree_label, which either returns cleaned text or rejects the label with nullopt.
 */
#include "core/harmony/degree.hpp"

#include <array>

#include "core/base/ascii_lower.hpp"
#include "core/base/unicode_trim.hpp"

namespace mln::harmony {
namespace {

constexpr std::array<std::string_view, 12> kMajorDegrees = {
    "1", "b2", "2", "b3", "3", "4", "#4", "5", "b6", "6", "b7", "7"};
// Degrees count along the natural minor scale, so 3, 8 and 10 semitones are plain "3", "6" and
// "7", and the major third is "#3".
constexpr std::array<std::string_view, 12> kMinorDegrees = {
    "1", "b2", "2", "3", "#3", "4", "#4", "5", "6", "b7", "7", "#7"};

bool contains_unknown(std::string_view text) {
  return ascii_lower(text).find("unknown") != std::string::npos;
}

// Adding 12 before subtracting keeps the result from going negative: G (7) above B (11) is 7 + 12
// - 11 = 8.
std::uint8_t interval_above(std::uint8_t pitch_class, std::uint8_t tonic) noexcept {
  return static_cast<std::uint8_t>(((pitch_class % 12) + 12 - (tonic % 12)) % 12);
}

}  // namespace

std::string_view major_degree_text(std::uint8_t semitones) noexcept {
  return kMajorDegrees[semitones % 12];
}

std::string_view minor_degree_text(std::uint8_t semitones) noexcept {
  return kMinorDegrees[semitones % 12];
}

// Half-diminished is not folded into either family and keeps its full suffix, so Bm7b5 in C major
// becomes "7m7b5" while Bdim7 becomes "7dim".
std::string_view degree_suffix(ChordQuality quality) noexcept {
  switch (quality) {
    case ChordQuality::Minor:
    case ChordQuality::Minor7:
    case ChordQuality::MinorMajor7:
    case ChordQuality::Minor6:
    case ChordQuality::Minor9:
      return "m";
    case ChordQuality::Diminished7:
    case ChordQuality::Diminished:
      return "dim";
    default:
      return quality_suffix(quality);
  }
}

std::optional<std::string> chord_degree_label(const Chord& chord, std::uint8_t tonic, bool minor) {
  const auto degree_text = minor ? minor_degree_text : major_degree_text;
  const std::string_view root_degree = degree_text(interval_above(chord.root, tonic));
  std::string label;
  label.append(root_degree).append(degree_suffix(chord.quality));
  // 12 means no bass, and it must be tested before the modulo in interval_above, which would turn
  // it into C.
  if (chord.bass != 12) {
    const std::string_view bass_degree = degree_text(interval_above(chord.bass, tonic));
    if (bass_degree != root_degree) label.append("/").append(bass_degree);
  }
  return normalize_degree_label(label);
}

std::optional<std::string> normalize_degree_label(std::string_view label) {
  const std::string_view trimmed = trim_unicode_white_space(label);
  if (trimmed.empty() || contains_unknown(trimmed)) return std::nullopt;
  std::string text;
  text.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size();) {
    const std::string_view rest = trimmed.substr(i);
    // Each music sign takes three bytes in UTF-8, hence the step of 3.
    if (rest.starts_with("\u266F")) {
      text.push_back('#');
      i += 3;
    } else if (rest.starts_with("\u266D")) {
      text.push_back('b');
      i += 3;
    } else {
      text.push_back(trimmed[i++]);
    }
  }
  std::string_view body = text;
  if (body.starts_with('#') || body.starts_with('b')) body.remove_prefix(1);
  if (body.empty() || body[0] < '1' || body[0] > '7') return std::nullopt;
  if (const auto slash = text.find('/'); slash != std::string::npos) {
    const std::string_view after = std::string_view(text).substr(slash + 1);
    // Compares a single byte after the slash with the label's first byte, so "1m/1" becomes "1m"
    // but "1/11" stays whole.
    if (after.size() == 1 && static_cast<unsigned char>(after[0]) < 0x80 && after[0] == text[0]) {
      text.resize(slash);
    }
  }
  return text;
}

}  // namespace mln::harmony
