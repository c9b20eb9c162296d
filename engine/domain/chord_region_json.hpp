#pragma once
// Chord regions and key signatures in the project document, and the rules
// that keep a chord lane clean.
//
//   normalize_chord_regions   drop unusable regions, order, resolve overlaps,
//                             merge neighbours of the same chord
//   write_chord_region_json   one region: chordName, root, quality, bass,
//                             degree, startMs, endMs, confidence
//   chord_region_wire_from_json / chord_region_from_wire   read a region
//   write_key_signature_json / key_signature_from_json     tonic, mode, confidence
//   key_signature_field_index the key matcher of key signature objects
//   is_degree_display_mode    the document's chord display setting

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/harmony/chord_region.hpp"
#include "core/json/record.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace mln::domain {

// A chord region as stored; chordName also answers to the key "chord".
struct ChordRegionWire {
  std::string chord_name{};
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  float confidence = 0.0f;
  std::optional<std::string> degree{};

  friend bool operator==(const ChordRegionWire&, const ChordRegionWire&) = default;
};

// The result is sorted by start, free of overlaps and of regions without a
// chord or without length. Never fails.
std::vector<harmony::ChordRegion> normalize_chord_regions(std::vector<harmony::ChordRegion> regions);

void write_chord_region_json(json::Writer& w, const harmony::ChordRegion& region);
void write_key_signature_json(json::Writer& w, const harmony::KeySignature& key);

json::DataResult<ChordRegionWire> chord_region_wire_from_json(json::Value&& v);
// Reads the wire record; a name that does not parse gives a region without
// a chord (not an error); the confidence is clamped to 0..1.
json::DataResult<harmony::ChordRegion> chord_region_from_wire(json::Value&& v);
harmony::ChordRegion chord_region_from_wire_record(ChordRegionWire wire);

json::DataResult<harmony::KeySignature> key_signature_from_json(json::Value&& v);

// "tonic" 0, "mode" 1, "confidence" 2, compared whole and case-sensitive;
// nullopt for any other key.
std::optional<std::size_t> key_signature_field_index(std::string_view key) noexcept;

// True when the trimmed text is "degree" in any ASCII letter case.
bool is_degree_display_mode(std::string_view text) noexcept;

}  // namespace mln::domain
