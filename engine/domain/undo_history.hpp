#pragma once
// Snapshot undo of the editable state: notes, selection and tuning. Not
// saved with the project; only the UI thread touches it.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/domain/note.hpp"
#include "engine/domain/tuning.hpp"

namespace mln::domain {

inline constexpr std::size_t kUndoLimit = 128;

struct UndoSnapshot {
  std::string label;  // the edit's name, e.g. "Move notes"
  std::vector<Note> notes;
  NoteSelection selection;
  Tuning tuning = Tuning::Standard;
};

struct UndoHistory {
  std::vector<UndoSnapshot> undo;  // oldest first; the last is undone next
  std::vector<UndoSnapshot> redo;  // oldest first; the last is redone next
};

// Before an edit: records the state as it was, keeps at most 128 snapshots
// (dropping the oldest), and empties redo.
void push_undo_entry(UndoHistory& history, std::string label, std::span<const Note> notes,
                        const NoteSelection& selection, Tuning tuning);

// The state to restore, or none; the current state moves to the other list
// under the same label.
std::optional<UndoSnapshot> undo_edit(UndoHistory& history, std::span<const Note> notes,
                                      const NoteSelection& selection, Tuning tuning);
std::optional<UndoSnapshot> redo_edit(UndoHistory& history, std::span<const Note> notes,
                                      const NoteSelection& selection, Tuning tuning);

void clear_undo_history(UndoHistory& history);

}  // namespace mln::domain
