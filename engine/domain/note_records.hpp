#pragma once
// Conversions between notes and the project document's records: the
// transcribed notes of a track, the bass tab's notes, and what the tab
// engraver reads. Callers convert whole lists; the list forms here keep
// length and order.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/domain/note.hpp"
#include "engine/domain/project_records.hpp"
#include "engine/domain/tuning.hpp"

namespace mln::domain {

// A stored place is kept when it names a string of the tuning (a stored fret
// above 24 stays, sounding as 24); otherwise the note is placed from its
// pitch. A blank id gets a fresh one; the pitch follows the place.
Note note_from_transcribed(const TranscribedNote& stored, Tuning tuning, NoteIdCounter& ids);

// As above over a track's notes. A later note that repeats an earlier id gets
// a fresh id, so selection and edits act on one note; every stored id is
// marked in use first, so fresh ids never repeat one.
std::vector<Note> notes_from_transcribed(std::span<const TranscribedNote> stored, Tuning tuning,
                                         NoteIdCounter& ids);

// Every field copied; string and fret always present, technique as its text.
TranscribedNote transcribed_note_from_note(const Note& note);

// The id counter after reading these tracks: the largest id number over all
// their notes, or 1 when none parses.
std::uint64_t note_id_counter_for_tracks(std::span<const TranscriptionTrack> tracks) noexcept;

// The technique comes from the bass track's note at the tab note's index,
// when both are there; otherwise the note is plain (code 8).
EngravingTabNote engrave_tab_note_from_tab_note(
    const ProjectTabNote& note, std::optional<std::span<const TranscribedNote>> bass_notes);

// One list per string of the tab.
std::vector<std::vector<EngravingTabNote>> engrave_tab_notes(
    const TabString& tab, std::optional<std::span<const TranscribedNote>> bass_notes);

}  // namespace mln::domain
