/*
 * Lays out transcribed notes and chord labels, timed in milliseconds, as the measures of a bass
 * tab. Times become beats counted from the bar origin; with a usable grid they are snapped, split
 * notes are joined and the rest spread over free slots. Beats are then divided by the bar length,
 * after whole lead bars are added for whatever falls before the origin. The query functions and
 * the conversion derive grid, signature and lead with the same helpers, which keeps their bars
 * lined up.
 */
#include "core/engrave/tab_document.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <utility>

#include "core/base/numeric.hpp"
#include "core/base/unicode_trim.hpp"

namespace mln::engrave {
namespace {

// A note in beats. Snapping and spreading change beat, while raw_beat keeps the played time that
// ordering, joining and chord detection depend on.
struct BeatNote {
  double beat = 0.0;
  double raw_beat = 0.0;  // before snapping
  double raw_end = 0.0;   // where it stops sounding, unsnapped
  float length = 0.0f;
  std::uint8_t string_number = 0;
  std::uint8_t fret = 0;
  std::uint8_t technique = kTabTechniqueNone;
};

// Takes white space around the number and one leading '+': " +12 " gives 12, while "", "-3" and
// "256" give none. The range test inside the loop also keeps long digit runs from overflowing.
std::optional<std::uint8_t> parse_u8_piece(std::string_view piece) {
  piece = trim_unicode_white_space(piece);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

// Zero becomes 1 because the beats per bar are a divisor later on.
std::uint8_t clamp_signature_number(std::uint8_t v) noexcept { return v == 0 ? 1 : std::min<std::uint8_t>(v, 16); }

double snap(double value, double grid) noexcept { return round_half_away_from_zero(value / grid) * grid; }

BeatNote beat_note(const EngravingNote& note, const bar_grid::BarGrid& beats, std::optional<float> grid) noexcept {
  const double start = static_cast<double>(note.start_ms);
  const double raw = beats.beat_at(start);
  double beat = raw;
  // The length is the difference of two positions, since a tracked grid need not have one tempo
  // throughout. A sixteenth of a beat is the least, so a note of zero duration still has a length.
  double length = std::max(beats.beat_at(start + static_cast<double>(note.duration_ms)) - raw, 0.0625);
  const double raw_end = raw + length;
  if (grid) {
    const double g = *grid;
    beat = snap(beat, g);
    // At least one step: on a 0.25 grid a length of 0.4 becomes 0.5, and 0.1 becomes 0.25. raw_end
    // was taken before this and stays unsnapped.
    length = std::max(round_half_away_from_zero(length / g), 1.0) * g;
  }
  return BeatNote{beat, raw, raw_end, static_cast<float>(length), 0, note.fret, note.technique};
}

// floor/ceil results as unsigned counts: negatives are 0, huge values saturate.
std::uint64_t count_of(double v) noexcept { return saturating_cast<std::uint64_t>(v); }

// `lead` whole bars stand before the origin.
std::uint64_t measures_for(const BeatNote& note, double n, double lead) noexcept {
  const double beat = note.beat + lead * n;
  const std::uint64_t starts_in = count_of(std::floor(beat / n));
  // Adding 1 to a saturated count would wrap to 0 and hide the note.
  const std::uint64_t first = starts_in == UINT64_MAX ? starts_in : starts_in + 1;
  const std::uint64_t rings_to = count_of(std::ceil((beat + static_cast<double>(note.length)) / n));
  // Enough measures for both the start and the end: in bars of 4, a note at beat 7 with length 2
  // starts in the second bar but rings into the third, so 3.
  return std::max(first, rings_to);
}

double chord_beat(const ChordLabelInput& chord, const bar_grid::BarGrid& beats, std::optional<float> grid) noexcept {
  const double beat = beats.beat_at(static_cast<double>(chord.start_ms));
  return grid ? snap(beat, *grid) : beat;
}

// A transcription can split one struck note in two: a same-string,
// same-fret note starting while the earlier one still sounds, within one
// grid step of its start, is drawn as part of it rather than as a second
// attack that would take the next note's slot. Notes in playing order.
void join_split_notes(std::vector<BeatNote>& notes, double step) {
  // Holds the latest kept note of each pair, which is the only one a new note is compared with.
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::size_t> last_on;  // (string, fret) -> kept note
  std::vector<BeatNote> kept;
  kept.reserve(notes.size());
  for (const BeatNote& note : notes) {
    const auto key = std::pair{note.string_number, note.fret};
    if (const auto it = last_on.find(key); it != last_on.end()) {
      BeatNote& earlier = kept[it->second];
      // The distance is measured from the kept note's start, so a chain of fragments cannot
      // stretch the window.
      if (note.raw_beat < earlier.raw_end && note.raw_beat - earlier.raw_beat <= step) {
        earlier.raw_end = std::max(earlier.raw_end, note.raw_end);
        // Measured anew from the joined ends. On a 0.25 grid, a note from 1.0 to 1.2 joined by one
        // from 1.15 to 1.6 lasts 0.6 and is drawn as 0.5.
        earlier.length = static_cast<float>(
            std::max(round_half_away_from_zero((earlier.raw_end - earlier.raw_beat) / step), 1.0) * step);
        continue;
      }
    }
    last_on[key] = kept.size();
    kept.push_back(note);
  }
  notes = std::move(kept);
}

// The label "N" is treated like an empty one: it is not drawn and needs no lead bar.
bool drawn_chord(std::string_view label) noexcept { return !label.empty() && label != "N"; }

// Whole bars needed before the origin for the earliest note or chord.
double lead_bars(double earliest_beat, double n) noexcept {
  // Written as a negation so that NaN also gives no lead.
  if (!(earliest_beat < 0.0)) return 0.0;
  // An earliest beat of -5 in bars of 4 needs 2 bars. The bound keeps later casts to integers in
  // range.
  return std::min(std::ceil(-earliest_beat / n), static_cast<double>(kMaxTabMeasures));
}

double earliest_beat(const EngravingStrings& strings, const BassTabRequest& request, const bar_grid::BarGrid& beats,
                     std::optional<float> grid) noexcept {
  // Starting from 0 means music wholly after the origin gets no lead. Snapped beats are used, so
  // on a 0.25 grid a note at -0.1 moves to 0 and needs none, while one at -0.2 moves to -0.25 and
  // needs a bar.
  double earliest = 0.0;
  for (const auto& list : strings) {
    for (const EngravingNote& note : list) earliest = std::min(earliest, beat_note(note, beats, grid).beat);
  }
  for (const ChordLabelInput& chord : request.chord_labels) {
    if (!drawn_chord(trim_unicode_white_space(chord.label))) continue;
    earliest = std::min(earliest, chord_beat(chord, beats, grid));
  }
  return earliest;
}

// The lead bars and the measure count before its bound, shared by the count,
// the bar starts and the conversion.
struct MeasureSpan {
  double lead = 0.0;
  std::uint64_t wanted = 1;
};

MeasureSpan measure_span(const EngravingStrings& strings, const BassTabRequest& request,
                         const bar_grid::BarGrid& beats, std::optional<float> grid, double n) noexcept {
  MeasureSpan span;
  span.lead = lead_bars(earliest_beat(strings, request, beats, grid), n);
  // Lead bars count even when only a chord label falls in them. Labels never extend the end; only
  // notes do.
  span.wanted = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(span.lead));
  for (const auto& list : strings) {
    for (const EngravingNote& note : list) {
      span.wanted = std::max(span.wanted, measures_for(beat_note(note, beats, grid), n, span.lead));
    }
  }
  return span;
}

}  // namespace

// A missing, non-finite or non-positive tempo gives 120; others are held to 20..300, so 400
// becomes 300.
float effective_tab_tempo(std::optional<float> tempo) noexcept {
  float t = 120.0f;
  if (tempo && std::isfinite(*tempo) && *tempo > 0.0f) t = *tempo;
  return std::clamp(t, 20.0f, 300.0f);
}

TimeSignature parse_tab_time_signature(std::string_view text) noexcept {
  const std::size_t slash = text.find('/');
  // Anything but exactly one slash gives the default signature.
  if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) return {};
  // Each side falls back to 4 by itself: "x/8" reads as 4/8, and "0/32" is clamped to 1/16.
  const std::uint8_t beats = parse_u8_piece(text.substr(0, slash)).value_or(4);
  const std::uint8_t unit = parse_u8_piece(text.substr(slash + 1)).value_or(4);
  return TimeSignature{clamp_signature_number(beats), clamp_signature_number(unit)};
}

// No value turns snapping, joining and spreading off. The result is a divisor, so its lower bound
// has to stay above zero; a request of 2 becomes 1.
std::optional<float> usable_tab_grid(std::optional<float> grid) noexcept {
  if (!grid || !std::isfinite(*grid) || !(*grid > 0.0f)) return std::nullopt;
  return std::clamp(*grid, 0.0625f, 1.0f);
}

bar_grid::BarGrid tab_bar_grid(const BassTabRequest& request) {
  const auto origin = static_cast<double>(request.bar_origin_ms);
  // Tracked beats win; when no grid can be built from them, an even one at the effective tempo is
  // used.
  if (auto tracked = bar_grid::BarGrid::from_beats(request.beat_times_ms, origin)) return std::move(*tracked);
  return bar_grid::BarGrid::uniform(static_cast<double>(effective_tab_tempo(request.tempo)), origin);
}

std::uint64_t tab_measure_count(const EngravingStrings& strings, const BassTabRequest& request) {
  const bar_grid::BarGrid beats = tab_bar_grid(request);
  const std::optional<float> grid = usable_tab_grid(request.quantize_grid);
  const double n = parse_tab_time_signature(request.time_signature).beats_per_bar;
  return measure_span(strings, request, beats, grid, n).wanted;
}

std::uint64_t tab_notes_left_out(const EngravingStrings& strings, const BassTabRequest& request) {
  const bar_grid::BarGrid beats = tab_bar_grid(request);
  const std::optional<float> grid = usable_tab_grid(request.quantize_grid);
  const double n = parse_tab_time_signature(request.time_signature).beats_per_bar;
  const MeasureSpan span = measure_span(strings, request, beats, grid, n);
  // Notes that start at or beyond the bounded measure count are the ones left out. One that starts
  // inside but rings past the end is not counted.
  const auto count = static_cast<double>(std::min(span.wanted, kMaxTabMeasures));
  std::uint64_t out = 0;
  for (const auto& list : strings) {
    for (const EngravingNote& note : list) {
      const double beat = beat_note(note, beats, grid).beat + span.lead * n;
      // A hair below 0 is the lead's own rounding.
      if (!std::isfinite(beat) || beat < -1e-6 || std::floor(beat / n) >= count) ++out;
    }
  }
  return out;
}

std::vector<double> tab_bar_starts_ms(const EngravingStrings& strings, const BassTabRequest& request) {
  const bar_grid::BarGrid beats = tab_bar_grid(request);
  const std::optional<float> grid = usable_tab_grid(request.quantize_grid);
  const double n = parse_tab_time_signature(request.time_signature).beats_per_bar;
  const MeasureSpan span = measure_span(strings, request, beats, grid, n);
  const std::uint64_t count = std::min(span.wanted, kMaxTabMeasures);
  std::vector<double> starts;
  starts.reserve(count);
  // The lead is taken off again to get back to grid beats: with 2 lead bars of 4, bar 0 starts at
  // beat -8 and bar 2 at the origin.
  for (std::uint64_t i = 0; i < count; ++i) starts.push_back(beats.time_at((static_cast<double>(i) - span.lead) * n));
  return starts;
}

bool SlotSpreader::crosses_bar(double from, double to) const noexcept {
  if (!(bar_ > 0.0)) return false;
  // Slots are multiples of the step; the slack keeps a bar's own downbeat in it.
  const double slack = 0.25 * step_;
  // In bars of 4 with a 0.25 step, going from 3.75 to 4 compares 3.8125 with 4.0625, and the bar
  // changes.
  return std::floor((from + slack) / bar_) != std::floor((to + slack) / bar_);
}

// Gives each note its slot, remembering the last slot opened and the played time of the note that
// opened it. Feed it notes in playing order; each run of notes needs a fresh spreader.
double SlotSpreader::place(double raw, double snapped) noexcept {
  // Only notes in time order are spread; one out of order keeps its slot.
  if (any_ && raw < slot_raw_) return snapped;
  // Slots are compared with half a step of slack for rounding.
  if (any_ && snapped < slot_ + 0.5 * step_) {
    // slot_raw_ is left alone here, so each further chord note is measured from the one that
    // opened the slot.
    if (raw - slot_raw_ <= 0.25 * step_) return slot_;  // a chord: both started together
    // A run faster than the grid is not pushed further and further late:
    // a note moves by one step at most.
    if (slot_ + step_ - snapped > 1.5 * step_) return slot_;
    // Nor past its bar's last slot: a stem on the barline reads as the next bar.
    if (crosses_bar(slot_, slot_ + step_)) return slot_;
    // On a 0.25 grid, notes played at 1.0 and 1.1 both snap to 1.0; the second is more than a
    // quarter step later, so it moves to 1.25.
    snapped = slot_ + step_;
  }
  any_ = true;
  slot_ = snapped;
  slot_raw_ = raw;
  return snapped;
}

BassTabDocument convert_bass_tab(EngravingStrings strings, const BassTabRequest& request) {
  const bar_grid::BarGrid beats = tab_bar_grid(request);
  // The tempo shown is the grid's own.
  const float tempo =
      request.beat_times_ms.empty() ? effective_tab_tempo(request.tempo) : static_cast<float>(beats.bpm());
  const TimeSignature signature = parse_tab_time_signature(request.time_signature);
  const double n = signature.beats_per_bar;
  const std::optional<float> grid = usable_tab_grid(request.quantize_grid);
  // Needs the note lists, so it has to come before they are cleared below.
  const double lead = lead_bars(earliest_beat(strings, request, beats, grid), n);

  std::size_t total = 0;
  for (const auto& list : strings) total += list.size();
  std::vector<BeatNote> notes;
  notes.reserve(total);
  for (std::size_t index = 0; index < strings.size(); ++index) {
    // The lists run from the highest string number down: of four, index 0 is string 4 and index 3
    // is string 1.
    const auto string_number = static_cast<std::uint8_t>(strings.size() - index);
    for (const EngravingNote& note : strings[index]) {
      BeatNote converted = beat_note(note, beats, grid);
      converted.string_number = string_number;
      notes.push_back(converted);
    }
  }
  strings.clear();
  // Stable, so notes on the same beat keep the order of their string lists. Without a grid this is
  // the final order.
  std::stable_sort(notes.begin(), notes.end(), [](const BeatNote& a, const BeatNote& b) { return a.beat < b.beat; });
  if (grid) {
    // Snapping can order notes differently than they were played; spread
    // them in playing order, and keep that order for the measures.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const BeatNote& a, const BeatNote& b) { return a.raw_beat < b.raw_beat; });
    // Relies on the playing order just set, and must run before spreading so that a fragment takes
    // no slot.
    join_split_notes(notes, *grid);
    SlotSpreader spreader(*grid, n);
    for (BeatNote& note : notes) note.beat = spreader.place(note.raw_beat, note.beat);
    std::stable_sort(notes.begin(), notes.end(), [](const BeatNote& a, const BeatNote& b) { return a.beat < b.beat; });
  }

  // Counted from the notes as joined and spread, since both steps can change where a note ends.
  std::uint64_t wanted = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(lead));
  for (const BeatNote& note : notes) wanted = std::max(wanted, measures_for(note, n, lead));
  const auto count = static_cast<std::size_t>(std::min(wanted, kMaxTabMeasures));

  BassTabDocument document;
  document.measures.resize(count);
  // The bar at the origin is number 1: with 2 lead bars the numbers run -1, 0, 1.
  const auto first_number = static_cast<std::int64_t>(1 - lead);
  for (std::size_t i = 0; i < count; ++i) {
    document.measures[i].number = static_cast<std::int32_t>(first_number + static_cast<std::int64_t>(i));
  }

  for (const BeatNote& note : notes) {
    const double beat = note.beat + lead * n;
    // The index is held to the last measure, so a note beyond the bound is filed there with a
    // position past the bar's length.
    const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(count_of(std::floor(beat / n)), count - 1));
    // With 1 lead bar of 4, a note at beat 5.5 lies at 9.5 and goes to index 2, position 1.5.
    // Rounding just below the bar start is lifted to 0.
    const float position = std::max(static_cast<float>(beat - static_cast<double>(m) * n), 0.0f);
    document.measures[m].notes.push_back(
        TabNoteEvent{position, note.length, note.string_number, note.fret, note.technique});
  }

  for (const ChordLabelInput& chord : request.chord_labels) {
    const std::string_view label = trim_unicode_white_space(chord.label);
    if (!drawn_chord(label)) continue;
    const double beat = chord_beat(chord, beats, grid) + lead * n;
    const std::uint64_t m = count_of(std::floor(beat / n));
    // Unlike notes, labels beyond the last measure are dropped.
    if (m >= count) continue;
    const float position = std::clamp(static_cast<float>(beat - static_cast<double>(m) * n), 0.0f, static_cast<float>(n));
    document.measures[m].chord_marks.push_back(TabChordMark{std::string(label), position});
  }

  document.tuning = request.tuning;
  document.title = request.title;
  document.key_text = request.key_text;
  document.subtitle = request.subtitle;
  document.tempo = tempo;
  // The grid in effect after clamping, not the one requested; empty when nothing was snapped.
  document.quantize_grid = grid;
  document.beats_per_bar = signature.beats_per_bar;
  document.beat_unit = signature.beat_unit;
  return document;
}

}  // namespace mln::engrave
