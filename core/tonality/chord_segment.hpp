#pragma once
// One decoded chord span of the chord analysis.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/tonality/chord_candidates.hpp"

namespace mln::tonality {

inline constexpr std::uint8_t kNoBass = 12;

struct ChordSegment {
  std::vector<ChordCandidate> alternatives;  // the frame's chords by effective score, no NoChord
  std::string label;                         // algorithm label
  std::optional<std::string> degree;         // key-relative degree, e.g. "6m"
  float start_s = 0.0f;
  float end_s = 0.0f;
  float confidence = 0.0f;  // 0 ..= 1
  std::uint8_t root = 0;    // pitch class, C = 0
  std::uint8_t bass = kNoBass;  // pitch class; 12 = none (always for NoChord)
  ChordKind kind = ChordKind::NoChord;

  bool is_chord() const noexcept { return static_cast<std::uint8_t>(kind) < kChordKindCount; }
  friend bool operator==(const ChordSegment&, const ChordSegment&) = default;
};

}  // namespace mln::tonality
