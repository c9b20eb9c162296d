#pragma once
// Where bar 1 starts, decided from the music: which grid beat is the first
// beat of the bar (chord changes, bass roots and long notes, the low band's
// accents), then the first such beat where the music has begun. Notes before
// it are a pickup; a count-in is a pickup measure. The meter is 4/4.
//
//   BarEvidence          what the decision reads beside the grid and notes
//   downbeat_class       which beats (index modulo 4) start a bar
//   bar_origin_from_music  bar 1's start in milliseconds
//
// Thread: any. Realtime-safe: no.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/harmony/chord_region.hpp"
#include "engine/domain/note.hpp"

namespace mln::domain {

// Each decision of bar 1 is logged here at debug level with its evidence.
inline constexpr std::string_view kBarOriginLogTarget = "domain::bar_origin";

struct BarEvidence {
  std::span<const float> beat_times_s{};                  // the grid, ascending seconds
  std::span<const Note> notes{};                          // any order
  std::span<const harmony::ChordRegion> chord_regions{};  // in time order
  std::span<const float> beat_accents{};                  // low-band accent at each beat (0..1), or none
  std::span<const float> left_out_onsets_s{};             // notes heard below the tuning, left out
};

// 0..3: the beats whose index in the grid is this modulo 4 start the bars.
// Without evidence, the class of the beat nearest the music's start.
int downbeat_class(const BarEvidence& evidence);

// The start of bar 1 on a grid beat (ms): the first downbeat at or after
// the music's start, unless the music starts within 1.75 beats after the
// downbeat before it (a missed or late first note, a line opening on an
// "and"): a pickup starts in the bar's second half. The music
// starts at the first note, left-out onset, chord region (a beat long or
// more) or beat with a strong low accent (0.5 or more) that is not alone (one followed by nothing for more than two beats
// after its end does not count). Without notes, the first downbeat;
// without a grid, 0. A bar 1 in the grid's steps before its first beat (the
// music at 0 s, the grid's first beat just after it) adds those beats to the
// grid, the first at 0 s when it falls up to half a beat before. The
// evidence's own grid is `beat_times_s`.
std::uint64_t bar_origin_from_music(std::vector<float>& beat_times_s, BarEvidence evidence);

}  // namespace mln::domain
