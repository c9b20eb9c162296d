/*
 * Turns the stored note records of a project into editable notes and back, and tab notes into the
 * form the engraver reads. On loading, a track goes through notes_from_transcribed, which settles
 * the ids over the whole list while note_from_transcribed builds each note. The id counter belongs
 * to the caller and is advanced on the way, so the same one has to serve later edits.
 */
#include "engine/domain/note_records.hpp"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "core/base/numeric.hpp"
#include "core/base/unicode_trim.hpp"

namespace mln::domain {
namespace {

bool blank(std::string_view id) { return trim_unicode_white_space(id).empty(); }

}  // namespace

Note note_from_transcribed(const TranscribedNote& stored, Tuning tuning, NoteIdCounter& ids) {
  Note note;
  // String and fret count only as a pair: a record with just one of them is placed anew from its
  // pitch.
  if (stored.string && stored.fret && *stored.string < string_count(tuning)) {
    note.string = *stored.string;
    note.fret = *stored.fret;
  } else {
    const FretPosition place = best_position_for_pitch(stored.pitch, open_string_pitches(tuning));
    note.string = place.string;
    note.fret = place.fret;
  }
  note.id = blank(stored.id) ? ids.next() : stored.id;
  // The stored pitch serves only to find a place. The final pitch is read back from string and
  // fret, so the two cannot disagree.
  note.pitch = pitch_at_position(tuning, note.string, note.fret).pitch;
  note.start_ms = stored.start_ms;
  // An unchecked sum would wrap for a start near the 64-bit maximum and put the end before the
  // start. Normally a start of 1000 with an end of 1010 gives 1025.
  const std::uint64_t shortest_end = checked_add(stored.start_ms, kShortestNoteMs)
                                         .value_or(std::numeric_limits<std::uint64_t>::max());
  note.end_ms = std::max(stored.end_ms, shortest_end);
  note.technique = parse_technique(stored.technique);
  note.velocity = stored.velocity;
  note.confidence = stored.confidence;
  note.bend_cents = stored.bend_cents;
  note.source_stem = stored.source_stem;
  return note;
}

std::vector<Note> notes_from_transcribed(std::span<const TranscribedNote> stored, Tuning tuning,
                                         NoteIdCounter& ids) {
  // This needs its own pass: a blank id early in the list draws a fresh one before the stored ids
  // after it are reached.
  for (const TranscribedNote& n : stored) {
    if (!blank(n.id)) ids.mark_in_use(n.id);
  }
  // The views point into `stored`, which outlives the set.
  std::unordered_set<std::string_view> seen;
  seen.reserve(stored.size());
  std::vector<Note> out;
  out.reserve(stored.size());
  for (const TranscribedNote& n : stored) {
    Note note = note_from_transcribed(n, tuning, ids);
    // The stored ids "a", "", "a" keep the first, get a fresh one for the second, and a fresh one
    // for the third, whose insert fails.
    if (!blank(n.id) && !seen.insert(n.id).second) note.id = ids.next();
    out.push_back(std::move(note));
  }
  return out;
}

TranscribedNote transcribed_note_from_note(const Note& note) {
  TranscribedNote t;
  t.id = note.id;
  t.start_ms = note.start_ms;
  t.end_ms = note.end_ms;
  t.pitch = note.pitch;
  t.velocity = note.velocity;
  t.confidence = note.confidence;
  t.string = note.string;
  t.fret = note.fret;
  t.bend_cents = note.bend_cents;
  if (const auto text = technique_text(note.technique)) t.technique = std::string(*text);
  t.source_stem = note.source_stem;
  return t;
}

std::uint64_t note_id_counter_for_tracks(std::span<const TranscriptionTrack> tracks) noexcept {
  std::optional<std::uint64_t> max;
  for (const TranscriptionTrack& track : tracks) {
    for (const TranscribedNote& n : track.notes) max = max_note_id_number(max, n.id);
  }
  return max.value_or(kNoteIdCounterWithoutIds);
}

EngravingTabNote engrave_tab_note_from_tab_note(
    const ProjectTabNote& note, std::optional<std::span<const TranscribedNote>> bass_notes) {
  EngravingTabNote out;
  out.start_ms = seconds_to_ms(note.start_s);
  out.duration_ms = seconds_to_ms(note.duration_s);
  out.fret = note.fret;
  out.technique_code = engraving_technique_code(Technique::Normal);
  // An index past the end of the bass notes leaves the plain code in place.
  if (note.note_index && bass_notes && *note.note_index < bass_notes->size()) {
    out.technique_code =
        engraving_technique_code(parse_technique((*bass_notes)[*note.note_index].technique));
  }
  return out;
}

std::vector<std::vector<EngravingTabNote>> engrave_tab_notes(
    const TabString& tab, std::optional<std::span<const TranscribedNote>> bass_notes) {
  std::vector<std::vector<EngravingTabNote>> out;
  out.reserve(tab.strings.size());
  for (const auto& string_notes : tab.strings) {
    std::vector<EngravingTabNote> converted;
    converted.reserve(string_notes.size());
    for (const ProjectTabNote& n : string_notes) {
      converted.push_back(engrave_tab_note_from_tab_note(n, bass_notes));
    }
    out.push_back(std::move(converted));
  }
  return out;
}

}  // namespace mln::domain
