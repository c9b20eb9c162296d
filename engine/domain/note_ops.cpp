/*
 * Implements the editor's operations on notes: moving, changing pitch or string, snapping to the
 * grid, choosing fingerings again, and copy and paste. Apart from sort_notes, which orders its
 * list in place, the operations leave their input alone and return changed copies. String, fret
 * and pitch are kept in step through the tuning lookups. Time arithmetic saturates, and where the
 * limit and the shortest note length conflict, the length wins and the end may pass the limit.
 * Quantizing and fingering depend on the order set by sort_notes, and paste_notes alone draws new
 * ids.
 */
#include "engine/domain/note_ops.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/int128.hpp"
#include "core/base/numeric.hpp"
#include "core/base/saturating_add.hpp"
#include "core/base/saturating_sub.hpp"
#include "core/base/unicode_trim.hpp"

namespace mln::domain {
namespace {

// The latest start a note may take under the limit.
std::uint64_t latest_start(std::uint64_t limit_ms) noexcept {
  // A limit of 1000 gives 975, and a limit below 25 gives 0 instead of wrapping.
  return limit_ms < kShortestNoteMs ? 0 : limit_ms - kShortestNoteMs;
}

std::uint64_t round_ms(double v) noexcept { return round_saturating<std::uint64_t>(v); }

bool selected(const NoteSelection& selection, const Note& note) {
  // NoteSelection has a transparent comparator, so the lookup by string_view builds no temporary
  // string.
  return selection.find(std::string_view(note.id)) != selection.end();
}

}  // namespace

// Keeps the length and gives way on the start. With a limit of 1000, a 300 ms note starts at 700
// at the latest however far it is moved. A note longer than the limit starts at 0 and keeps its
// length.
Note move_note(const Note& note, std::int64_t delta_ms, std::uint64_t limit_ms) {
  std::uint64_t length = saturating_sub(note.end_ms, note.start_ms);
  length = std::max(length, kShortestNoteMs);
  const std::uint64_t latest = saturating_sub(limit_ms, length);
  // The sum of an unsigned and a signed 64-bit value can fall outside both types, so it is formed
  // in 128 bits and only narrowed once it is known to lie in range.
  const int128_t wanted = static_cast<int128_t>(note.start_ms) + delta_ms;
  std::uint64_t start = 0;
  if (wanted > 0) {
    start = wanted > static_cast<int128_t>(latest) ? latest : static_cast<std::uint64_t>(wanted);
  }
  Note moved = note;
  moved.start_ms = start;
  moved.end_ms = saturating_add(start, length);
  return moved;
}

Note set_note_fret(const Note& note, std::uint8_t fret, Tuning tuning) {
  Note out = note;
  // The string is limited to the tuning before the lookup, since the note may come from a tuning
  // with more strings.
  out.string = std::min(note.string, last_string_index(tuning));
  const PitchAtPosition at = pitch_at_position(tuning, out.string, fret);
  out.fret = at.fret;
  out.pitch = at.pitch;
  return out;
}

Note transpose_note(const Note& note, std::int32_t semitones, Tuning tuning) {
  const PitchRange range = tuning_pitch_range(tuning);
  // Adding in 64 bits keeps an extreme semitone count from overflowing before the clamp.
  const std::int64_t target = std::clamp<std::int64_t>(std::int64_t{note.pitch} + semitones,
                                                       range.lowest, range.highest);
  // At the edge of the range nothing changes, so the note keeps its present string and fret
  // instead of being placed anew.
  if (target == note.pitch) return note;
  const auto pitch = static_cast<std::int32_t>(target);
  const FretPosition place = position_for_pitch(tuning, pitch, note.string);
  Note out = note;
  out.string = place.string;
  out.fret = place.fret;
  out.pitch = pitch;
  return out;
}

// Keeps the fret and lets the pitch follow the new string; switch_string_same_pitch does the
// reverse. Steps past the first or last string stop there and do not wrap round.
Note shift_note_string(const Note& note, std::int32_t delta, Tuning tuning) {
  const int128_t last = static_cast<int128_t>(last_string_index(tuning));
  int128_t target = static_cast<int128_t>(note.string) + delta;
  target = target < 0 ? 0 : (target > last ? last : target);
  if (static_cast<std::uint64_t>(target) == note.string) return note;
  Note out = note;
  out.string = static_cast<std::uint64_t>(target);
  const PitchAtPosition at = pitch_at_position(tuning, out.string, note.fret);
  out.pitch = at.pitch;
  return out;
}

// Moves a note to another string without changing how it sounds, so the pitch is left untouched. A
// pitch with fewer than two places, or with none in the wanted direction, returns the note as it
// was.
Note switch_string_same_pitch(const Note& note, std::int32_t direction, Tuning tuning) {
  const FretPositions places = positions_for_pitch(tuning, note.pitch);
  if (places.size() < 2) return note;
  std::optional<FretPosition> chosen;
  if (direction == 0) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (places[i].string == note.string) {
        k = i;
        break;
      }
    }
    // Direction 0 cycles: with three places, index 2 goes back to 0. If the note's string is not
    // among the places, k stays 0 and the second place is taken.
    chosen = places[(k + 1) % places.size()];
  } else if (direction > 0) {
    // Upwards the first match is taken and downwards the last one, which gives the nearest string
    // only because the places are expected in ascending string order.
    for (const FretPosition& p : places) {
      if (p.string > note.string) {
        chosen = p;
        break;
      }
    }
  } else {
    for (const FretPosition& p : places) {
      if (p.string < note.string) chosen = p;
    }
  }
  if (!chosen) return note;
  Note out = note;
  out.string = chosen->string;
  out.fret = chosen->fret;
  return out;
}

double grid_step_ms(std::uint8_t grid, std::optional<float> tempo_bpm) noexcept {
  double bpm = 120.0;
  if (tempo_bpm && std::isfinite(*tempo_bpm) && *tempo_bpm > 0.0f) {
    // Missing, non-finite or non-positive tempos fall back to 120 before this point; the others
    // are held to 20..300.
    bpm = static_cast<double>(std::clamp(*tempo_bpm, 20.0f, 300.0f));
  }
  // Only 0..3 are grid indices; anything else is read like an unknown grid
  // text, as 1/16.
  const std::uint8_t index = grid <= 3 ? grid : kDefaultQuantizeGrid;
  const double division = static_cast<double>(4u << index);
  // At 120 bpm a beat lasts 500 ms, so a 1/16 step is 500 * 4 / 16 = 125 ms.
  const double step = 60000.0 / bpm * 4.0 / division;
  return std::max(step, 10.0);
}

std::uint8_t parse_quantize_grid(std::string_view text) {
  const std::string_view t = trim_unicode_white_space(text);
  if (t == "1/4") return 0;
  if (t == "1/8") return 1;
  if (t == "1/32") return 3;
  // "1/16" has no test of its own; it comes out here together with every unknown text.
  return kDefaultQuantizeGrid;
}

double grid_step_beats(std::uint8_t grid) noexcept {
  const std::uint8_t index = grid <= 3 ? grid : kDefaultQuantizeGrid;
  // Indices 0 to 3 give 1, 0.5, 0.25 and 0.125 beats.
  return 4.0 / static_cast<double>(4u << index);
}

namespace {

// With a step of 0.25, beat 1.37 is 5.48 steps, rounds to 5 and becomes 1.25.
double snapped_beat(double beat, double step) noexcept { return round_half_away_from_zero(beat / step) * step; }

}  // namespace

std::uint64_t snap_to_grid_line(std::uint64_t ms, const bar_grid::BarGrid& beats, std::uint8_t grid) noexcept {
  const double step = grid_step_beats(grid);
  // Snapping is done in beats and then turned back into time, so the result follows tempo changes.
  // The nearest line may lie before time zero, hence the floor at 0.
  return round_ms(std::max(beats.time_at(snapped_beat(beats.beat_at(static_cast<double>(ms)), step)), 0.0));
}

// An empty selection means every note. The notes are snapped one by one, then sorted, and only
// then trimmed against each other, because snapping can change their order.
std::vector<Note> quantize_note_timings(std::span<const Note> notes, const NoteSelection& selection,
                                        std::uint8_t grid, const bar_grid::BarGrid& beats,
                                        std::uint64_t limit_ms) {
  const double step = grid_step_beats(grid);
  const std::uint64_t shortest = std::max(round_ms(beats.period_ms() * step), kShortestNoteMs);
  std::vector<Note> out;
  out.reserve(notes.size());
  for (const Note& note : notes) {
    if (!selection.empty() && !selected(selection, note)) {
      out.push_back(note);
      continue;
    }
    Note q = note;
    // Start and length in grid steps along the beats, so that both land on
    // drawn lines wherever the tempo moves.
    const double start_beat = beats.beat_at(static_cast<double>(note.start_ms));
    const double end_ms = static_cast<double>(note.end_ms > note.start_ms ? note.end_ms : saturating_add(note.start_ms, 1));
    const double beat = snapped_beat(start_beat, step);
    // The length is rounded, not the end. With a step of 0.25, a note from beat 1.10 to 1.70
    // starts at 1.0 and gets 0.5 beats, ending at 1.5; rounding its end alone would give 1.75. One
    // step is the least.
    const double length = std::max(snapped_beat(beats.beat_at(end_ms) - start_beat, step), step);
    std::uint64_t start = round_ms(std::max(beats.time_at(beat), 0.0));
    // The order of these limits matters. The start is capped first to leave room for the shortest
    // note, then the end is raised to a full step and cut at the limit. The last line restores 25
    // ms after that cut, so a limit below 25 gives 0..25.
    start = std::min(start, latest_start(limit_ms));
    std::uint64_t end = round_ms(std::max(beats.time_at(beat + length), 0.0));
    end = std::max(end, saturating_add(start, shortest));
    end = std::min(limit_ms, end);
    end = std::max(end, saturating_add(start, kShortestNoteMs));
    q.start_ms = start;
    q.end_ms = end;
    out.push_back(std::move(q));
  }
  sort_notes(out);

  // A note may not ring into the next later note on its string; notes that
  // start together are passed over.
  for (std::size_t i = 0; i < out.size(); ++i) {
    // This pass covers every note, so notes outside the selection can be shortened too. It needs
    // the sorted order: the first later start found on the same string is then the nearest one,
    // and the search can stop there.
    for (std::size_t j = i + 1; j < out.size(); ++j) {
      if (out[j].string != out[i].string || out[j].start_ms <= out[i].start_ms) continue;
      if (out[i].end_ms > out[j].start_ms) {
        // The end is pulled back to the next start but never below 25 ms, so notes on one string
        // that start closer than that still overlap.
        out[i].end_ms = std::max(saturating_add(out[i].start_ms, kShortestNoteMs), out[j].start_ms);
      }
      break;
    }
  }
  return out;
}

void sort_notes(std::vector<Note>& notes) {
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    if (a.start_ms != b.start_ms) return a.start_ms < b.start_ms;
    if (a.string != b.string) return a.string < b.string;
    if (a.pitch != b.pitch) return a.pitch < b.pitch;
    // The id settles the remaining ties, so notes with distinct ids end up in the same order
    // whatever order they came in.
    return a.id < b.id;  // char_traits<char> compares as unsigned bytes
  });
}

// A greedy pass in time order: each note is placed knowing only the notes before it, and no
// earlier choice is taken back. A pitch that the tuning cannot reach is replaced by the one
// sounding at the chosen place.
std::vector<Note> optimize_fingering(std::span<const Note> notes, Tuning tuning) {
  std::vector<Note> out(notes.begin(), notes.end());
  sort_notes(out);
  const auto open = open_string_pitches(tuning);
  std::vector<BusySpan> busy;
  busy.reserve(out.size());
  std::optional<PreviousPosition> previous;
  for (Note& note : out) {
    const FretPosition place = choose_fingering(fingering_input_from_note(note), open, previous, busy);
    const PitchAtPosition at = pitch_at_position(tuning, place.string, place.fret);
    note.string = place.string;
    note.fret = at.fret;
    note.pitch = at.pitch;
    // Added only after the choice, so a note never counts its own time as busy. The string
    // recorded is the new one, not the one the note came with.
    busy.push_back({note.string, note.start_ms, note.end_ms});
    previous = PreviousPosition{note.string, note.fret, note.end_ms};
  }
  return out;
}

std::vector<ClipboardNote> copy_notes(std::span<const Note> notes, const NoteSelection& selection) {
  // The pointers refer to the caller's notes and are used only within this call; sorting them
  // avoids copying whole notes.
  std::vector<const Note*> chosen;
  for (const Note& note : notes) {
    if (selected(selection, note)) chosen.push_back(&note);
  }
  std::stable_sort(chosen.begin(), chosen.end(), [](const Note* a, const Note* b) {
    if (a->start_ms != b->start_ms) return a->start_ms < b->start_ms;
    if (a->string != b->string) return a->string < b->string;
    return a->pitch < b->pitch;
  });
  std::vector<ClipboardNote> out;
  if (chosen.empty()) return out;
  out.reserve(chosen.size());
  // The earliest start is the base, so no offset can wrap below zero: starts at 500 and 800 give
  // offsets 0 and 300. Ids are left out, as paste_notes gives each note a fresh one.
  const std::uint64_t base = chosen.front()->start_ms;
  for (const Note* n : chosen) {
    ClipboardNote c;
    c.offset_ms = n->start_ms - base;
    c.duration_ms = n->end_ms > n->start_ms ? n->end_ms - n->start_ms : 1;
    c.pitch = n->pitch;
    c.velocity = n->velocity;
    c.confidence = n->confidence;
    c.string = n->string;
    c.fret = n->fret;
    c.bend_cents = n->bend_cents;
    c.technique = n->technique;
    c.source_stem = n->source_stem;
    out.push_back(std::move(c));
  }
  return out;
}

// Results follow the order of the entries and are not merged with or sorted among existing notes.
// Ids already present must be marked in ids beforehand, as nothing here compares against them.
std::vector<Note> paste_notes(std::span<const ClipboardNote> entries, std::uint64_t position_ms,
                              std::uint64_t limit_ms, Tuning tuning, NoteIdCounter& ids) {
  const PitchRange range = tuning_pitch_range(tuning);
  std::vector<Note> out;
  out.reserve(entries.size());
  for (const ClipboardNote& e : entries) {
    Note note;
    // The copied place is kept only if it exists in this tuning and sounds the same pitch there;
    // otherwise the pitch is brought into range and placed anew. The string and fret checks come
    // first so that the lookup sees only valid places.
    const bool fits = e.string < string_count(tuning) && e.fret <= kHighestFret &&
                      pitch_at_position(tuning, e.string, e.fret).pitch == e.pitch;
    if (fits) {
      note.string = e.string;
      note.fret = e.fret;
      note.pitch = e.pitch;
    } else {
      const std::int32_t pitch = std::clamp(e.pitch, range.lowest, range.highest);
      const FretPosition place = position_for_pitch(tuning, pitch, e.string);
      const PitchAtPosition at = pitch_at_position(tuning, place.string, place.fret);
      note.string = place.string;
      note.fret = at.fret;
      note.pitch = at.pitch;
    }
    note.id = ids.next();
    // Entries that would fall past the limit are pulled back to the last possible start and can
    // pile up there. With a limit of 1000, pasting at 900 with an offset of 200 gives 975..1000.
    note.start_ms = std::min(saturating_add(position_ms, e.offset_ms), latest_start(limit_ms));
    std::uint64_t end =
        std::min(limit_ms, saturating_add(note.start_ms, std::max(e.duration_ms, kShortestNoteMs)));
    note.end_ms = std::max(end, saturating_add(note.start_ms, kShortestNoteMs));
    note.velocity = e.velocity;
    note.confidence = e.confidence;
    note.technique = e.technique;
    note.bend_cents = e.bend_cents;
    note.source_stem = e.source_stem;
    out.push_back(std::move(note));
  }
  return out;
}

}  // namespace mln::domain
