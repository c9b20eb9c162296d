#pragma once
// The drums' accents in a mix, as evidence of where the beat is: attacks in
// the low band (kick, the bass's fundamentals), in the snare's band (above
// the bass and the chords' body, below the hi-hats' shimmer) and in the high
// band (the hats and the snare's rattle, above a guitar's harmonics).
//
//   Accent, BeatAccents   one attack, with its strength; the two bands' lists
//   beat_accents          the attacks of a mono signal
//   accent_support        how many accents a set of beats holds, by nearness
//   halfway_beats         the beats of a grid moved half a beat later
//   shifted_beats         the beats of a grid moved a share of a beat later
//   two_beat_pattern      how clearly a grid holds the kick and the snare on alternate beats
//   prefer_half_beat      whether the "and"s hold that pattern clearly better
//   prefer_quarter_beat   whether a grid a quarter of a beat away holds the drums
//   prefer_third_beat     whether a grid a third of a beat away holds the drums
//
// Thread: any. Realtime-safe: no.

#include <cstdint>
#include <span>
#include <vector>

namespace mln::bpm {

struct Accent {
  float time_s = 0.0f;
  float strength = 0.0f;  // 0 ..= 1, 1 for the strong attacks of the band
  // The power the attack adds over the step before, against the band's loud
  // level (its 95th percentile), 0 ..= 4: a backbeat adds more than the
  // hats between, though both rise as steeply.
  float energy = 0.0f;

  friend bool operator==(const Accent&, const Accent&) = default;
};

struct BeatAccents {
  std::vector<Accent> low;    // below about 150 Hz
  std::vector<Accent> snare;  // about 1 to 4 kHz
  std::vector<Accent> high;   // above about 5 kHz: the hats, the snare's rattle

  friend bool operator==(const BeatAccents&, const BeatAccents&) = default;
};

// Peaks of the rise in each band's level (10 ms steps), at least 60 ms
// apart, rising by 3 dB or more. Empty for a zero rate or a silent signal.
BeatAccents beat_accents(std::span<const float> mono, std::uint32_t sample_rate);

// The sum over the accents of strength x (1 - (d / reach)^2), d the distance
// to the nearest of `beats` (ascending), for d below reach.
double accent_support(std::span<const Accent> accents, std::span<const float> beats, double reach);

// The midpoints of successive beats, led by the point half the first
// interval before the first beat when that is not before 0 s, and ended by
// the point half the last interval after the last beat when that is not
// after `end_s`. Fewer than 2 beats: none.
std::vector<float> halfway_beats(std::span<const float> beats, double end_s);

// The points `fraction` (0 ..= 1) of the way from each beat to the next, led
// by the point (1 - fraction) of the first interval before the first beat
// when that is not before 0 s, and ended by the point `fraction` of the last
// interval after the last beat when that is not after `end_s`. Fewer than 2
// beats: none. A fraction of 0.5 gives halfway_beats.
std::vector<float> shifted_beats(std::span<const float> beats, double fraction, double end_s);

// The drums read as drums: the low accents on one parity of the beats less
// those on the other, plus the snare's accents on the other parity less
// those on the first, taken either way round (absolute). Attacks on every
// beat, or on every "and" (hats, a comping guitar, a bass's pops), count
// alike on both parities and cancel; a kick on 1 and 3 with a snare on 2 and
// 4 adds up.
double two_beat_pattern(const BeatAccents& accents, std::span<const float> beats, double reach);

// Whether the drums' beat lies on the grid's "and"s. The two-beat pattern
// weighed by each attack's energy speaks first: the kick's and the snare's
// parts together (a tenth of the loud power a beat or more), else the
// kick's and the high band's parts together on the same terms (a guitar on
// every "and" owns the snare's band, not the snare's rattle above it), else
// the kick's part alone (0.15 a beat or more, the snare's band not holding
// the other parity by a quarter of it), decides for the grid or the "and"s
// when one holds it three times as well as the other. Otherwise the low band
// speaks: the kick and the bass's low notes sit on beats, so the "and"s win
// when the low band holds them at least 1.5 times as well as the beats (a
// fifth of an accent a beat or more), the snare's band holds them at least
// 0.8 times as well, and the grid holds no pattern of kick and snare
// together (both parts the same way round) stronger than the moved grid's;
// the same test the other way round keeps the grid. Otherwise true when the
// moved grid holds the two-beat pattern by more than a quarter more than the
// grid itself, and by at least a tenth of an accent a beat, with at least 8
// accents in all; also when the moved grid holds the pattern better at all
// and the low and snare accents by more than a quarter more: a kick heard in
// the snare's band too weakens the pattern, not the drums. A kick on every
// beat cancels in the pattern, and a snare on every "and" then reads as a
// backbeat of its own: hence the low band first. A sum of attacks against
// the pattern never moves a grid.
bool prefer_half_beat(const BeatAccents& accents, std::span<const float> beats, double end_s);

// Whether `moved`, the grid moved a quarter of a beat either way, holds the
// drums' beat: the onsets of sixteenth hats and a busy bass hold every
// quarter of the beat alike, and a grid can settle on one between the drums.
// True when the energy-weighed two-beat pattern (as above) decides for
// `moved` against the grid, with at least 8 accents in all.
bool prefer_quarter_beat(const BeatAccents& accents, std::span<const float> beats, std::span<const float> moved);

// Whether `moved`, the grid moved a third of a beat either way, holds the
// drums' beat: the grid with the most onsets on a shuffle can sit on the
// swung "and" two thirds into the beat, where the bass's swung notes and the
// ride play. True when `moved` holds the two-beat pattern by more than a
// quarter more than the grid, the snare's band at least twice as well (a
// fifth of an accent a beat or more) and the low band at least 0.8 times as
// well, with at least 8 accents in all; never when the grid holds the
// energy-weighed two-beat pattern clearly better than `moved` (as above).
bool prefer_third_beat(const BeatAccents& accents, std::span<const float> beats, std::span<const float> moved);

}  // namespace mln::bpm
