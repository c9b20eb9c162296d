#pragma once
// Chord and key naming for the editor: the chord lane's labels (absolute,
// transposed with the playback pitch shift, or as degrees of the key), the
// key used for degrees, and the deck's key text. Pure functions, called every
// frame; nothing is cached.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/harmony/chord_region.hpp"

namespace mln::domain {

using harmony::ChordRegion;
using harmony::KeySignature;

// A pitch name with at most two accidentals ("Fx", "Bbb", "C\u266F"), read
// more freely than chord roots are.
std::optional<std::uint8_t> parse_pitch_class(std::string_view text);

// How a root is shown: common sharp and flat names as written (signs become
// "#" and "b"), a bare letter as is, anything else readable by its sharp name.
std::optional<std::string> preferred_root_name(std::string_view text);

struct ChordNameBass {
  std::uint8_t pitch_class = 0;
  std::string name;

  friend bool operator==(const ChordNameBass&, const ChordNameBass&) = default;
};

struct ParsedChordName {
  std::uint8_t root = 0;
  std::string root_name;
  std::string suffix;
  std::optional<ChordNameBass> bass;

  friend bool operator==(const ParsedChordName&, const ParsedChordName&) = default;
};

// None for no-chord names ("N", "N.C."), roots that are no note name, and
// empty text; an unreadable bass is dropped, not an error.
std::optional<ParsedChordName> parse_chord_name(std::string_view text);

// The document's key when it is usable; otherwise a key estimated from the
// chords (duration and confidence weighted), with confidence 0.
std::optional<KeySignature> effective_key(std::span<const ChordRegion> regions,
                                          const std::optional<KeySignature>& key);

struct ChordLaneItem {
  std::string label;      // what the lane shows
  std::string alternate;  // the degree label when there is one, else the absolute name
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  bool active = false;  // the playhead lies inside [start_ms, end_ms)

  friend bool operator==(const ChordLaneItem&, const ChordLaneItem&) = default;
};

// Items in region order inside [0, lane_end_ms], each with end > start;
// neighbours with the same label at most 80 ms apart become one item.
std::vector<ChordLaneItem> chord_lane_labels(std::span<const ChordRegion> regions,
                                             std::uint64_t lane_end_ms,
                                             const std::optional<KeySignature>& key,
                                             bool degree_mode, float pitch_shift,
                                             std::uint64_t playhead_ms);

// "{name} maj" or "{name} min" of the key moved by the pitch shift; empty
// when there is no usable key.
std::string transposed_key_label(const std::optional<KeySignature>& key, float pitch_shift);

}  // namespace mln::domain
