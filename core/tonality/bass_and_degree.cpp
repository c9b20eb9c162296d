/*
 * Steadies the bass of chord segments and names chords by scale degree. stabilize_bass walks runs
 * of touching segments with equal root and kind, splits each run into groups of equal bass, marks
 * the groups that lasted long enough and overwrites the bass of the others in place. degree_label
 * is independent of it and reads only its arguments.
 */
#include "core/tonality/bass_and_degree.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace mln::tonality {
namespace {

// Measured lengths get this much slack in every comparison.
constexpr float kSlack = 1e-4f;
// Total length at which a returning bass counts as strong though no single visit is long: two
// visits of 0.4 s make 0.8.
constexpr float kRecurring = 0.75f;

struct BassGroup {
  std::size_t begin = 0;
  std::size_t end = 0;  // exclusive
  float span = 0.0f;
  bool strong = false;
};

std::string_view kind_suffix(ChordKind kind) {
  switch (kind) {
    case ChordKind::Minor:
    case ChordKind::Minor7:
    case ChordKind::MinorMajor7:
    case ChordKind::Minor6:
    case ChordKind::Minor9:
      return "m";
    case ChordKind::Diminished:
    case ChordKind::Diminished7:
      return "dim";
    case ChordKind::HalfDiminished7:
      return "m7b5";
    case ChordKind::SevenSus4:
      return "7sus4";
    case ChordKind::Dominant7:
      return "7";
    case ChordKind::Major7:
      return "maj7";
    default:
      return "";
  }
}

// Degree 1 ..= 7 by semitones above the tonic; 0 = not on the scale.
constexpr std::array<char, 12> kMajorDegrees{'1', 0, '2', 0, '3', '4', 0, '5', 0, '6', 0, '7'};
// Natural minor: the raised seventh, 11 semitones up, has no degree.
constexpr std::array<char, 12> kMinorDegrees{'1', 0, '2', '3', 0, '4', 0, '5', '6', 0, '7', 0};

}  // namespace

void stabilize_bass(std::span<ChordSegment> segments, float min_len) {
  const float base = std::max(min_len, 0.4f);
  const std::size_t n = segments.size();
  std::vector<BassGroup> groups;
  std::size_t i = 0;
  while (i < n) {
    if (!segments[i].is_chord()) {
      ++i;
      continue;
    }
    std::size_t e = i + 1;
    while (e < n && segments[e].root == segments[i].root && segments[e].kind == segments[i].kind &&
           segments[e].start_s <= segments[e - 1].end_s) {
      ++e;
    }
    // Half the run, at most 0.75 s and at least base: with base 0.4, a run of 1.0 s asks 0.5 s,
    // one of 2.0 s asks 0.75 s.
    const float long_len =
        std::max(base, std::min((segments[e - 1].end_s - segments[i].start_s) * 0.5f, 0.75f));

    groups.clear();
    std::array<float, 12> total{};
    for (std::size_t g = i; g < e;) {
      std::size_t h = g + 1;
      while (h < e && segments[h].bass == segments[g].bass) ++h;
      const float span = segments[h - 1].end_s - segments[g].start_s;
      const std::uint8_t bass = segments[g].bass;
      // Visits shorter than base add nothing, so many brief touches cannot make a bass strong.
      if (bass < kNoBass && span + kSlack >= base) total[bass] += span;
      groups.push_back({g, h, span, false});
      g = h;
    }
    std::optional<std::uint8_t> anchor;
    for (auto& group : groups) {
      const std::uint8_t bass = segments[group.begin].bass;
      group.strong = group.span + kSlack >= long_len ||
                     (group.span + kSlack >= base && bass < kNoBass && total[bass] + kSlack >= kRecurring);
      if (group.strong && !anchor) anchor = bass;
    }
    // Weak groups ahead of the first strong one take its bass; later ones take the bass before
    // them. A run without a strong group becomes kNoBass throughout.
    std::uint8_t prev = anchor.value_or(kNoBass);
    for (const auto& group : groups) {
      const std::uint8_t b = group.strong ? segments[group.begin].bass : prev;
      for (std::size_t k = group.begin; k < group.end; ++k) segments[k].bass = b;
      prev = b;
    }
    i = e;
  }
}

std::optional<std::string> degree_label(std::uint8_t root, ChordKind kind, const KeySegment& key) {
  if (static_cast<std::uint8_t>(kind) >= kChordKindCount) return std::nullopt;
  if (key.mode != KeyMode::Major && key.mode != KeyMode::Minor) return std::nullopt;
  // Adding 12 keeps the remainder non-negative: root 0 over tonic 9 gives -9, then 3, the third
  // degree in minor.
  const int d = ((static_cast<int>(root) - static_cast<int>(key.tonic)) % 12 + 12) % 12;
  const char degree = (key.mode == KeyMode::Major ? kMajorDegrees : kMinorDegrees)[static_cast<std::size_t>(d)];
  if (degree == 0) return std::nullopt;
  std::string label(1, degree);
  label += kind_suffix(kind);
  return label;
}

}  // namespace mln::tonality
