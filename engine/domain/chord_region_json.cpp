/*
 * Tidies lists of chord regions and moves regions and key signatures between JSON and their
 * records. A region is read in two stages: a field table fills a flat wire record, which may fail,
 * and that record then becomes a region by parsing its chord name and clamping its confidence,
 * which cannot. Key signatures use one table for both reading and writing. Reading does not
 * normalize, so regions fresh from JSON may still be empty, overlapping or out of order until
 * normalize_chord_regions has run over the whole list.
 */
#include "engine/domain/chord_region_json.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/ascii_lower.hpp"
#include "core/base/saturating_add.hpp"
#include "core/base/unicode_trim.hpp"
#include "core/harmony/chord.hpp"
#include "core/harmony/pitch_class.hpp"
#include "core/json/record_table.hpp"

namespace mln::domain {

using harmony::ChordRegion;
using harmony::KeySignature;
using json::Missing;
using json::store_field;
using json::Value;

namespace {

// Matches the word anywhere in the name and in any ASCII case, so "Unknown chord" counts too.
bool contains_unknown(std::string_view name) noexcept {
  return ascii_lower(name).find("unknown") != std::string::npos;
}

// The length test comes first, so a region with start equal to end goes whatever its name. The
// no-chord names must match the whole trimmed text, while "unknown" may be just a part of it.
bool unusable(const ChordRegion& r) noexcept {
  if (r.start_ms >= r.end_ms) return true;
  const std::string_view name = harmony::chord_region_name(r);
  const std::string_view trimmed = trim_unicode_white_space(name);
  return trimmed.empty() || trimmed == "N" || trimmed == "n" || contains_unknown(name);
}

// NaN sorts as the least confident so the order stays a strict weak order.
float sort_confidence(float c) noexcept {
  return std::isnan(c) ? -std::numeric_limits<float>::infinity() : c;
}

// A NaN confidence (which no text can hold, but a caller's record can) is
// taken as 0 rather than passed on.
float clamp_confidence(float c) noexcept {
  // std::clamp would hand a NaN straight back, since both of its comparisons are false.
  if (std::isnan(c)) return 0.0f;
  return std::clamp(c, 0.0f, 1.0f);
}

}  // namespace

// Works in one sweep over the sorted regions, comparing each one only with the last region kept.
// That is enough because starts never decrease and the kept region is cut, replaced or extended
// before the next one is looked at.
std::vector<ChordRegion> normalize_chord_regions(std::vector<ChordRegion> regions) {
  std::erase_if(regions, unusable);
  std::stable_sort(regions.begin(), regions.end(), [](const ChordRegion& a, const ChordRegion& b) {
    if (a.start_ms != b.start_ms) return a.start_ms < b.start_ms;
    // With equal starts the more confident region comes first, so it is the one already kept when
    // its rival arrives.
    return sort_confidence(a.confidence) > sort_confidence(b.confidence);
  });

  std::vector<ChordRegion> out;
  out.reserve(regions.size());
  for (ChordRegion& r : regions) {
    if (!out.empty()) {
      ChordRegion& q = out.back();
      if (r.start_ms < q.end_ms) {
        // Overlapping regions that start at most 60 ms apart compete for one slot, and the loser
        // is dropped whole. The winner covers both: 1000..2000 at 0.5 against 1040..1900 at 0.8
        // leaves the second chord at 1000..2000. On a tie, or when either confidence is NaN, the
        // comparison is false and the earlier one stays.
        if (r.start_ms - q.start_ms <= 60) {  // sorted: q starts no later than r
          if (r.confidence > q.confidence) {
            r.start_ms = q.start_ms;
            r.end_ms = std::max(r.end_ms, q.end_ms);
            q = std::move(r);
          }
          continue;
        }
        // A later overlap ends the earlier region where the new one begins. The starts are more
        // than 60 ms apart here, so the cut region keeps a positive length.
        q.end_ms = r.start_ms;
      }
      // Same-named neighbours join across a gap of up to 80 ms: after an end at 2000, a start at
      // 2080 still joins and 2081 does not. The sum saturates, so an end near the top of the range
      // cannot wrap and prevent the merge.
      if (harmony::chord_region_name(q) == harmony::chord_region_name(r) &&
          r.start_ms <= saturating_add(q.end_ms, 80)) {
        q.end_ms = std::max(q.end_ms, r.end_ms);
        // std::max returns its first argument when a comparison with NaN fails, so a NaN in q
        // would stick; a NaN in r is already ignored by the same rule.
        q.confidence = std::isnan(q.confidence) ? r.confidence : std::max(q.confidence, r.confidence);
        continue;
      }
    }
    out.push_back(std::move(r));
  }
  std::erase_if(out, [](const ChordRegion& r) { return r.start_ms >= r.end_ms; });
  return out;
}

// Root, quality and bass are spelled out from the parsed chord and are null without one; bass is
// also null for a chord that has none. The reader takes none of the three and rebuilds the chord
// from chordName alone.
void write_chord_region_json(json::Writer& w, const ChordRegion& region) {
  w.begin_object();
  w.key("chordName");
  w.string(harmony::chord_region_name(region));
  w.key("root");
  if (region.chord) w.string(harmony::pitch_class_name(region.chord->root)); else w.null();
  w.key("quality");
  if (region.chord) w.string(harmony::quality_suffix(region.chord->quality)); else w.null();
  w.key("bass");
  if (region.chord && region.chord->bass != harmony::kNoBass) {
    w.string(harmony::pitch_class_name(region.chord->bass));
  } else {
    w.null();
  }
  w.key("degree");
  w.optional_string(region.degree);
  w.key("startMs");
  w.unsigned_integer(region.start_ms);
  w.key("endMs");
  w.unsigned_integer(region.end_ms);
  w.key("confidence");
  w.number(region.confidence);
  w.end_object();
}

namespace {

using json::member;

// Read only: the writer above writes the richer region, not this record.
const json::RecordSpec<ChordRegionWire, 5> chord_region_wire_spec{
    "ChordRegionWire",
    {{
        {"chordName", Missing::Refused, &store_field<&ChordRegionWire::chord_name, json::read_text>, "chord"},
        {"startMs", Missing::Refused, &store_field<&ChordRegionWire::start_ms, json::read_u64>},
        {"endMs", Missing::Refused, &store_field<&ChordRegionWire::end_ms, json::read_u64>},
        {"confidence", Missing::Refused, &store_field<&ChordRegionWire::confidence, json::read_f32>},
        {"degree", Missing::Default,
         &store_field<&ChordRegionWire::degree, json::read_optional_of<json::read_text>>},
    }},
};

// Row order matters: key_signature_field_index returns the row number, and its callers are
// promised tonic 0, mode 1 and confidence 2.
constexpr json::RecordTable<KeySignature, 3> key_signature_table{
    "KeySignature",
    {{
        {"tonic", Missing::Refused, member<&KeySignature::tonic, json::read_text>},
        {"mode", Missing::Refused, member<&KeySignature::mode, json::read_text>},
        {"confidence", Missing::Refused, member<&KeySignature::confidence, json::read_f32>},
    }},
    false,
    key_signature_field_index,
};

}  // namespace

json::DataResult<ChordRegionWire> chord_region_wire_from_json(Value&& v) {
  return json::read_record(std::move(v), chord_region_wire_spec);
}

// Takes the record by value so that the degree text can be moved out. Times are copied as they
// stand, even when start is not before end; normalize_chord_regions is what drops such regions.
ChordRegion chord_region_from_wire_record(ChordRegionWire wire) {
  ChordRegion region;
  if (auto chord = harmony::parse_chord_symbol(trim_unicode_white_space(wire.chord_name))) {
    region.chord = std::move(*chord);
  }
  region.degree = std::move(wire.degree);
  region.start_ms = wire.start_ms;
  region.end_ms = wire.end_ms;
  region.confidence = clamp_confidence(wire.confidence);
  return region;
}

json::DataResult<ChordRegion> chord_region_from_wire(Value&& v) {
  auto wire = chord_region_wire_from_json(std::move(v));
  if (!wire) return std::unexpected(std::move(wire.error()));
  return chord_region_from_wire_record(std::move(*wire));
}

void write_key_signature_json(json::Writer& w, const KeySignature& key) {
  json::write_fields(w, key, key_signature_table);
}

json::DataResult<KeySignature> key_signature_from_json(Value&& v) {
  return json::read_record(std::move(v), key_signature_table.spec);
}

std::optional<std::size_t> key_signature_field_index(std::string_view key) noexcept {
  for (std::size_t i = 0; i < key_signature_table.fields.size(); ++i) {
    if (key_signature_table.fields[i].key == key) return i;
  }
  return std::nullopt;
}

bool is_degree_display_mode(std::string_view text) noexcept {
  return ascii_iequals(trim_unicode_white_space(text), "degree");
}

}  // namespace mln::domain
