#pragma once
// Finishing touches of the chord segments.
//
//   stabilize_bass  within a run of one chord, a bass heard only briefly
//                   takes the bass that held before it
//   degree_label    the chord as a scale degree of the key in force ("6m")
//
// Thread: any. Realtime-safe: no.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/tonality/chord_segment.hpp"
#include "core/tonality/key_segment.hpp"

namespace mln::tonality {

// Changes only `bass`. min_len is the clamped shortest chord length; below
// 0.4 s it counts as 0.4.
void stabilize_bass(std::span<ChordSegment> segments, float min_len);

// Diatonic degrees only; none for NoChord or a segment without key.
std::optional<std::string> degree_label(std::uint8_t root, ChordKind kind, const KeySegment& key);

}  // namespace mln::tonality
