/*
 * Turns note-edit actions into changes of the document, with undo. apply_edit_action hands an
 * action to the apply overload for its type, and the overloads that edit notes do so largely
 * through undoable_edit or, for the selected notes, selection_edit: snapshot first, then the
 * change, then the unsaved flag. Helpers such as add_note_at and remove_selected record nothing
 * themselves, so they must run inside such an edit. Selected notes are found by id, because
 * sorting moves them within the list. The clipboard is not part of a snapshot.
 */
#include "app/state/edit_actions.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "app/state/document_commands.hpp"
#include "app/state/editor_app.hpp"
#include "app/state/text_catalog.hpp"
#include "app/state/toasts.hpp"
#include "core/base/saturating_add.hpp"
#include "core/base/saturating_sub.hpp"
#include "engine/domain/note_ops.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/domain/tuning.hpp"
#include "engine/infra/audition_worker.hpp"
#include "engine/infra/playback_controller.hpp"

// Sections: common rules · note creation and placement · the variants ·
// the dispatcher entry.

namespace mln::app {
namespace {

namespace a = actions;
using domain::Note;
using domain::NoteSelection;
using domain::Tuning;

constexpr std::uint64_t kShortest = domain::kShortestNoteMs;
constexpr std::uint64_t kDuplicateGapMs = 20;
constexpr std::uint8_t kNewNoteVelocity = 104;

// --- common rules ---------------------------------------------------------------

// push_undo_snapshot without marking the step as the user's own edit.
void record_snapshot(EditorApp& app, std::string_view label) {
  // The stash holds timings from before the first quantize. If it outlived another edit, the next
  // quantize would put those old timings back over it.
  app.quantize_stash.reset();
  // Pushed before the change, so the entry holds the notes, selection and tuning that an undo
  // brings back.
  domain::push_undo_entry(app.history, std::string(label), app.document.notes, app.selection, app.document.tuning);
  app.notes_changed = true;
}

// Who changes the notes: only the user's own edits make a new transcription
// ask before replacing them.
enum class EditBy : std::uint8_t { User, Program };

// Every undoable edit: the snapshot, then the change, then the session is
// unsaved - unless the change reports that it found nothing to change.
template <class F>
void undoable_edit(EditorApp& app, std::string_view label, F&& change, EditBy by = EditBy::User) {
  if (by == EditBy::User) push_undo_snapshot(app, label);
  else record_snapshot(app, label);
  // A change that returns nothing counts as done. One that returns a bool sets the unsaved flag
  // just on true, but its snapshot has been pushed by then either way.
  if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
    change();
    app.document.dirty = true;
  } else if (change()) {
    app.document.dirty = true;
  }
}

std::uint64_t edit_ceiling(const EditorApp& app, std::uint64_t length, std::uint64_t wanted_end) noexcept {
  return domain::edit_ceiling(has_source_audio(app.document), length, wanted_end);
}

// 0 becomes 1 and 200 becomes 127. In MIDI a note-on with velocity 0 means note off, so 0 would
// not be a quiet note.
std::uint8_t clamp_velocity(std::uint8_t v) noexcept { return std::clamp<std::uint8_t>(v, 1, 127); }

Tuning tuning_of(const EditorApp& app) noexcept { return app.document.tuning; }

void audition_note(EditorApp& app, const Note& note) {
  infra::request_note_audition(app.audition, note.pitch, note.velocity, static_cast<std::uint8_t>(note.technique),
                               infra::audition_note_ms);
}

// The controller clamps to the session; its status becomes the document's copy.
void seek_document(EditorApp& app, std::uint64_t position_ms) {
  app.document.transport_status = infra::seek_playback(app.playback, position_ms, app.document);
}

void sound(EditorApp& app, const Note& note) {
  if (!app.settings.audition_on_edit) return;
  audition_note(app, note);
}

// Walks the notes in stored order and replaces each selected one by
// `edit(note)`. Returns the first edited note's values, if any.
template <class F>
std::optional<Note> edit_selected(EditorApp& app, F&& edit) {
  // The first note in list order, not the one selected first. It is a copy, so it stays good for
  // the audition after the list has been sorted.
  std::optional<Note> first;
  for (Note& note : app.document.notes) {
    if (!app.selection.contains(note.id)) continue;
    note = edit(note);
    if (!first) first = note;
  }
  return first;
}

// A selection edit: nothing at all without a selection; otherwise one
// undoable edit (unsaved even when no id matched), and the audition when
// asked.
template <class F>
void selection_edit(EditorApp& app, std::string_view label, bool resort, bool audition, F&& edit) {
  // `resort` is for edits that can shift a note in time; the callers that change just pitch,
  // place, velocity, length or technique leave the order alone.
  if (app.selection.empty()) return;
  std::optional<Note> first;
  undoable_edit(app, label, [&] {
    first = edit_selected(app, std::forward<F>(edit));
    if (resort) domain::sort_notes(app.document.notes);
  });
  if (audition && first) sound(app, *first);
}

// Fret and pitch come from one lookup, so they always agree with each other, and the pitch the
// note had before is overwritten. A string index above the last is stored as the last.
Note placed(Tuning tuning, Note note, std::uint64_t string, std::uint8_t fret) {
  const domain::PitchAtPosition at = domain::pitch_at_position(tuning, string, fret);
  note.string = std::min(string, domain::last_string_index(tuning));
  note.fret = at.fret;
  note.pitch = at.pitch;
  return note;
}

std::int32_t clamp_pitch(Tuning tuning, std::int32_t pitch) noexcept {
  const domain::PitchRange range = domain::tuning_pitch_range(tuning);
  return std::clamp(pitch, range.lowest, range.highest);
}

void remove_selected(EditorApp& app) {
  // The notes go first, since the test reads the selection that the next line empties.
  std::erase_if(app.document.notes, [&](const Note& n) { return app.selection.contains(n.id); });
  app.selection.clear();
}

// --- note creation ----------------------------------------------------------------

void add_note_at(EditorApp& app, std::uint64_t string, std::uint8_t fret, std::uint64_t start,
                 std::uint64_t duration) {
  // Brings the request into range, then adds the note, selects it alone and sounds it. String and
  // fret are capped and the duration is raised to kShortest, so odd input still gives a note.
  const Tuning tuning = tuning_of(app);
  const std::uint64_t length = domain::session_length_ms(app.document);
  fret = std::min(fret, domain::kHighestFret);
  string = std::min(string, domain::last_string_index(tuning));
  duration = std::max(duration, kShortest);
  const std::uint64_t ceiling = edit_ceiling(app, length, saturating_add(start, duration));
  // A start too near the ceiling, or beyond it, is pulled back so that kShortest still fits. When
  // the ceiling itself is below kShortest, the saturating subtraction gives 0 and the note starts
  // there.
  start = std::min(start, saturating_sub(ceiling, kShortest));

  domain::NoteIdCounter ids(app.document.next_note_id);
  // Ids already in the list are marked before one is drawn, because selection and edits rely on an
  // id naming a single note.
  ids.mark_in_use(app.document.notes);
  Note note;
  note.id = ids.next();
  note.source_stem = "bass";
  note.start_ms = start;
  // The end is counted from the start as just pulled back, not from the one asked for.
  note.end_ms = domain::bounded_end(start, saturating_add(start, duration), ceiling);
  note = placed(tuning, note, string, fret);
  note.confidence = 1.0f;
  note.technique = domain::Technique::Normal;
  note.velocity = kNewNoteVelocity;

  app.selection = NoteSelection{note.id};
  app.document.notes.push_back(note);
  domain::sort_notes(app.document.notes);
  sound(app, note);
}

// Duplicating and pasting: the entries placed from `position`, with fresh
// ids, then selected.
void place_entries(EditorApp& app, std::span<const domain::ClipboardNote> entries, std::uint64_t position,
                   std::uint64_t length, std::string_view label) {
  undoable_edit(app, label, [&] {
    // Finds where the latest entry would end, so that one ceiling serves the whole block. From
    // position 1000, entries at offsets 0 and 600 lasting 500 and 300 ms end at 1500 and 1900,
    // giving 1900, provided kShortest is no longer than either.
    std::uint64_t block_end = position;
    for (const domain::ClipboardNote& e : entries) {
      const std::uint64_t start = saturating_add(position, e.offset_ms);
      block_end = std::max(block_end, saturating_add(start, std::max(e.duration_ms, kShortest)));
    }
    const std::uint64_t ceiling = edit_ceiling(app, length, block_end);
    domain::NoteIdCounter ids(app.document.next_note_id);
    ids.mark_in_use(app.document.notes);
    std::vector<Note> added = domain::paste_notes(entries, position, ceiling, tuning_of(app), ids);
    app.selection.clear();
    for (Note& n : added) {
      // The id is copied into the selection before the next line moves the note away.
      app.selection.insert(n.id);
      app.document.notes.push_back(std::move(n));
    }
    domain::sort_notes(app.document.notes);
  });
}

// Puts a history entry in place of the present notes, selection and tuning, for undo and redo
// alike. The session counts as unsaved afterwards, even when the step leads back to the state last
// saved. The quantize stash is dropped because its timings belong to the notes being replaced.
void restore(EditorApp& app, domain::UndoSnapshot&& entry) {
  app.quantize_stash.reset();
  app.document.tuning = entry.tuning;
  app.document.notes = std::move(entry.notes);
  app.selection = std::move(entry.selection);
  app.document.dirty = true;
  app.notes_changed = true;
  app.notes_edited = true;
}

// --- the variants --------------------------------------------------------------------

void apply(EditorApp& app, const a::SetTuning& e) {
  if (e.tuning > static_cast<std::uint8_t>(Tuning::FiveString)) return;  // no such tuning
  const auto tuning = static_cast<Tuning>(e.tuning);
  // Choosing the tuning already in use leaves no undo step.
  if (tuning == app.document.tuning) return;
  // The program re-frets the notes for the tuning (often the one a left-out
  // toast suggested): no edit of the user's for a transcription to ask about.
  undoable_edit(
      app, "Change tuning",
      [&] {
        app.document.tuning = tuning;
        for (Note& note : app.document.notes) {
          // The old pitch and string decide the new place, and placed then writes the pitch of
          // that place back into the note.
          const domain::FretPosition at = domain::position_for_pitch(tuning, note.pitch, note.string);
          note = placed(tuning, note, at.string, at.fret);
        }
      },
      EditBy::Program);
}

void apply(EditorApp& app, const a::SetGrid& e) {
  // Larger bytes become 3, the last grid. This is a setting and not a note edit: no undo step is
  // made and the unsaved flag stays as it was.
  app.document.quantize_grid = std::min<std::uint8_t>(e.grid, 3);
}

// Not wrapped in undoable_edit: quantize_notes pushes its own entry, and a snapshot from here
// would clear the stash it works from.
void apply(EditorApp& app, const a::Quantize&) { quantize_notes(app); }

void apply(EditorApp& app, const a::ToggleSnap&) { app.document.snap_to_grid = !app.document.snap_to_grid; }

void apply(EditorApp& app, const a::OptimizeFingering&) {
  // Works on the whole list, whatever is selected.
  undoable_edit(app, "Optimize fingering",
                [&] { app.document.notes = domain::optimize_fingering(app.document.notes, app.document.tuning); });
  push_toast(app, shell_text(app, "toast.fingering_optimized"), ToastLevel::Info);
}

void apply(EditorApp& app, const a::SetSelection& e) {
  app.selection = e.ids;
  app.ui_state.fret_digits.clear();
}

void apply(EditorApp& app, const a::ClearSelection&) {
  app.selection.clear();
  app.ui_state.fret_digits.clear();
}

void apply(EditorApp& app, const a::SelectAll&) {
  app.selection.clear();
  for (const Note& n : app.document.notes) app.selection.insert(n.id);
}

// Goes to the first note in list order and selects it alone. No note changes, so there is no undo
// step.
void apply(EditorApp& app, const a::SelectAndSeek&) {
  if (app.document.notes.empty()) return;
  const Note note = app.document.notes.front();
  app.selection = NoteSelection{note.id};
  seek_document(app, note.start_ms);
  sound(app, note);
}

void apply(EditorApp& app, const a::AddNote& e) {
  undoable_edit(app, "Add note", [&] { add_note_at(app, e.string, e.fret, e.start_ms, e.duration_ms); });
}

void apply(EditorApp& app, const a::AddNoteAt& e) {
  const Tuning tuning = tuning_of(app);
  // The pitch is brought into the tuning's range before a place is sought, so a pitch below the
  // lowest open string is added as the lowest one.
  const domain::FretPosition at =
      domain::best_position_for_pitch(clamp_pitch(tuning, e.pitch), domain::open_string_pitches(tuning));
  undoable_edit(app, "Add note", [&] { add_note_at(app, at.string, at.fret, e.start_ms, e.duration_ms); });
}

void apply(EditorApp& app, const a::MoveNotes& e) {
  // Taken once, before the edit, so that all selected notes are moved against the same length.
  const std::uint64_t length = domain::session_length_ms(app.document);
  const Tuning tuning = tuning_of(app);
  selection_edit(app, "Move notes", true, true, [&](const Note& n) {
    return domain::transpose_note(domain::move_note(n, e.delta_ms, length), e.semitones, tuning);
  });
}

void apply(EditorApp& app, const a::NudgeSelection& e) {
  const std::uint64_t length = domain::session_length_ms(app.document);
  const Tuning tuning = tuning_of(app);
  selection_edit(app, "Move notes", true, true, [&](const Note& n) {
    // A part of the nudge that is zero is skipped, leaving the note's time or string as it is.
    // With both zero the notes stay the same, yet an undo step is still made.
    Note out = e.delta_ms != 0 ? domain::move_note(n, e.delta_ms, length) : n;
    if (e.string_delta != 0) out = domain::shift_note_string(out, e.string_delta, tuning);
    return out;
  });
}

void apply(EditorApp& app, const a::ResizeNote& e) {
  const std::uint64_t length = domain::session_length_ms(app.document);
  undoable_edit(app, "Resize note", [&] {  // recorded even when no note has the id
    for (Note& note : app.document.notes) {
      if (note.id != e.note_id) continue;
      // Finds its note by id, whether selected or not. The ceiling is worked out for the end asked
      // for, and the start stays where it is.
      note.end_ms = domain::bounded_end(note.start_ms, e.end_ms, edit_ceiling(app, length, e.end_ms));
      return true;
    }
    return false;
  });
}

void apply(EditorApp& app, const a::SetFret& e) {
  const Tuning tuning = tuning_of(app);
  selection_edit(app, "Set fret", false, true, [&](const Note& n) { return domain::set_note_fret(n, e.fret, tuning); });
}

void apply(EditorApp& app, const a::ChangeString& e) {
  const Tuning tuning = tuning_of(app);
  // The fret is kept and the string replaced, so the pitch changes with it, unlike in the "same
  // pitch" switch further down.
  selection_edit(app, "Change string", false, true, [&](const Note& n) { return placed(tuning, n, e.string, n.fret); });
}

void apply(EditorApp& app, const a::SetFretPosition& e) {
  const Tuning tuning = tuning_of(app);
  selection_edit(app, "Set fret position", false, true, [&](const Note& n) {
    return placed(tuning, n, e.string, std::min(e.fret, domain::kHighestFret));
  });
}

void apply(EditorApp& app, const a::SetNotePitch& e) {
  const Tuning tuning = tuning_of(app);
  const std::int32_t pitch = clamp_pitch(tuning, e.pitch);
  selection_edit(app, "Set pitch", false, true, [&](const Note& n) {
    // The target pitch is the same for all selected notes, but each passes its own string to the
    // search, so they need not end up in one place.
    const domain::FretPosition at = domain::position_for_pitch(tuning, pitch, n.string);
    return placed(tuning, n, at.string, at.fret);
  });
}

void apply(EditorApp& app, const a::DragVelocity& e) {
  const std::uint8_t velocity = clamp_velocity(e.velocity);
  // The low bit alone marks the start of a drag: 1 and 3 do, 0 and 2 do not.
  const bool begin = (e.begin & 1u) != 0;
  const auto it = std::find_if(app.document.notes.begin(), app.document.notes.end(),
                               [&](const Note& n) { return n.id == e.note_id; });
  if (it == app.document.notes.end()) return;
  // The first step goes through even when the velocity is unchanged. It makes the undo entry that
  // the later steps of the drag rely on, as they push none.
  if (it->velocity == velocity && !begin) return;
  // The snapshot copies the list, so the iterator stays this list's.
  const auto set = [&] { it->velocity = velocity; };
  // Only the first step of a drag is an undo step.
  if (begin) return undoable_edit(app, "Drag velocity", set);
  app.notes_changed = true;
  set();
  app.document.dirty = true;
}

void apply(EditorApp& app, const a::SwitchStringSamePitch& e) {
  const Tuning tuning = tuning_of(app);
  selection_edit(app, "Switch string (same pitch)", false, false,
                 [&](const Note& n) { return domain::switch_string_same_pitch(n, e.direction, tuning); });
}

void apply(EditorApp& app, const a::Transpose& e) {
  const Tuning tuning = tuning_of(app);
  selection_edit(app, "Transpose notes", false, true,
                 [&](const Note& n) { return domain::transpose_note(n, e.semitones, tuning); });
}

void apply(EditorApp& app, const a::AdjustVelocity& e) {
  // An absolute value, not an offset: all selected notes end up with the same velocity.
  const std::uint8_t velocity = clamp_velocity(e.velocity);
  selection_edit(app, "Adjust velocity", false, false, [&](Note n) {
    n.velocity = velocity;
    return n;
  });
}

void apply(EditorApp& app, const a::AdjustDuration& e) {
  const std::uint64_t length = domain::session_length_ms(app.document);
  const std::uint64_t duration = std::max(e.duration_ms, kShortest);
  selection_edit(app, "Adjust duration", false, false, [&](Note n) {
    // The length is absolute while the end depends on each note's start: for 500 ms, notes at 1000
    // and 2000 ask for ends at 1500 and 2500, each with its own ceiling.
    const std::uint64_t wanted = saturating_add(n.start_ms, duration);
    n.end_ms = domain::bounded_end(n.start_ms, wanted, edit_ceiling(app, length, wanted));
    return n;
  });
}

void apply(EditorApp& app, const a::SetTechnique& e) {
  // An unknown technique byte is played normally, as everywhere else.
  const auto technique = e.technique <= static_cast<std::uint8_t>(domain::Technique::Slap)
                             ? static_cast<domain::Technique>(e.technique)
                             : domain::Technique::Normal;
  selection_edit(app, "Set technique", false, true, [&](Note n) {
    n.technique = technique;
    return n;
  });
}

void apply(EditorApp& app, const a::DeleteNotes&) {
  // Returns before undoable_edit, so deleting with nothing selected adds no empty undo step.
  if (app.selection.empty()) return;
  undoable_edit(app, "Delete notes", [&] { remove_selected(app); });
}

void apply(EditorApp& app, const a::DuplicateNotes&) {
  // The copies go straight to place_entries, and what the user copied earlier stays on the
  // clipboard.
  const std::vector<domain::ClipboardNote> entries = domain::copy_notes(app.document.notes, app.selection);
  if (entries.empty()) return;
  const std::uint64_t length = domain::session_length_ms(app.document);
  std::optional<std::uint64_t> last_end;
  for (const Note& n : app.document.notes) {
    // The latest end counts, which need not belong to the last note. Selected notes at 0 to 900
    // and 500 to 700 give 900, so with the gap the copies begin at 920.
    if (app.selection.contains(n.id)) last_end = std::max(last_end.value_or(0), n.end_ms);
  }
  const std::uint64_t position = last_end ? saturating_add(*last_end, kDuplicateGapMs) : kDuplicateGapMs;
  place_entries(app, entries, position, length, "Duplicate notes");
}

void apply(EditorApp& app, const a::CopyNotes&) {
  std::vector<domain::ClipboardNote> entries = domain::copy_notes(app.document.notes, app.selection);
  // With nothing selected the earlier clipboard is kept instead of being emptied.
  if (!entries.empty()) app.clipboard = std::move(entries);
}

void apply(EditorApp& app, const a::CutNotes&) {
  std::vector<domain::ClipboardNote> entries = domain::copy_notes(app.document.notes, app.selection);
  if (entries.empty()) return;
  // Filled before the notes are removed. An undo of the cut brings the notes back and leaves the
  // clipboard filled.
  app.clipboard = std::move(entries);
  undoable_edit(app, "Cut notes", [&] { remove_selected(app); });
}

void apply(EditorApp& app, const a::PasteNotes&) {
  if (app.clipboard.empty()) return;
  const std::uint64_t length = domain::session_length_ms(app.document);
  // A copy: the clipboard stays for further pastes.
  const std::vector<domain::ClipboardNote> entries = app.clipboard;
  // The block begins at the document's copy of the transport position.
  place_entries(app, entries, app.document.transport_status.position_ms, length, "Paste notes");
}

void apply(EditorApp& app, const a::Undo&) {
  if (auto entry = domain::undo_edit(app.history, app.document.notes, app.selection, app.document.tuning)) {
    restore(app, std::move(*entry));
  }
}

void apply(EditorApp& app, const a::Redo&) {
  if (auto entry = domain::redo_edit(app.history, app.document.notes, app.selection, app.document.tuning)) {
    restore(app, std::move(*entry));
  }
}

}  // namespace

// Call this before changing the notes, since it records them as they are now. It also drops the
// quantize stash and marks the notes as edited by the user.
void push_undo_snapshot(EditorApp& app, std::string_view label) {
  record_snapshot(app, label);
  app.notes_edited = true;
}

void apply_edit_action(EditorApp& app, const AppAction& action) {
  std::visit(
      [&](const auto& e) {
        // A note edit without its apply() above fails to build here.
        if constexpr (NoteEditAction<decltype(e)>) apply(app, e);
      },
      action);
}

}  // namespace mln::app
