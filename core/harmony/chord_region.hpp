#pragma once
// Plain records of chords over time and of a song's key, shared by the
// chord detection, the session document and the project document. Their JSON
// forms live with the project document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/harmony/chord.hpp"

namespace mln::harmony {

struct ChordRegion {
  std::optional<Chord> chord;  // absent when a stored name did not parse
  std::optional<std::string> degree;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  float confidence = 0.0f;  // 0..1, clamped where a region is made or read

  friend bool operator==(const ChordRegion&, const ChordRegion&) = default;
};

// The name used for dropping, merging and labelling: the symbol, or "N".
inline std::string_view chord_region_name(const ChordRegion& region) noexcept {
  return region.chord ? std::string_view(region.chord->symbol) : std::string_view("N");
}

struct KeySignature {
  std::string tonic;  // a pitch-class name
  std::string mode;   // "major", "minor" or "unknown"
  float confidence = 0.0f;

  friend bool operator==(const KeySignature&, const KeySignature&) = default;
};

}  // namespace mln::harmony
