#include "engine/domain/undo_history.hpp"

#include <utility>

namespace mln::domain {
namespace {

UndoSnapshot snapshot(std::string label, std::span<const Note> notes, const NoteSelection& selection,
                      Tuning tuning) {
  return {std::move(label), std::vector<Note>(notes.begin(), notes.end()), selection, tuning};
}

// Moves the last snapshot of `from` out and leaves the current state on `to`.
std::optional<UndoSnapshot> step(std::vector<UndoSnapshot>& from, std::vector<UndoSnapshot>& to,
                                 std::span<const Note> notes, const NoteSelection& selection,
                                 Tuning tuning) {
  if (from.empty()) return std::nullopt;
  UndoSnapshot restored = std::move(from.back());
  from.pop_back();
  to.push_back(snapshot(restored.label, notes, selection, tuning));
  return restored;
}

}  // namespace

void push_undo_entry(UndoHistory& history, std::string label, std::span<const Note> notes,
                        const NoteSelection& selection, Tuning tuning) {
  history.undo.push_back(snapshot(std::move(label), notes, selection, tuning));
  if (history.undo.size() > kUndoLimit) history.undo.erase(history.undo.begin());
  history.redo.clear();
}

std::optional<UndoSnapshot> undo_edit(UndoHistory& history, std::span<const Note> notes,
                                      const NoteSelection& selection, Tuning tuning) {
  return step(history.undo, history.redo, notes, selection, tuning);
}

// Appends to undo without trimming: every redo entry came from undo, so the
// two lists together never exceed what the pusher allowed.
std::optional<UndoSnapshot> redo_edit(UndoHistory& history, std::span<const Note> notes,
                                      const NoteSelection& selection, Tuning tuning) {
  return step(history.redo, history.undo, notes, selection, tuning);
}

void clear_undo_history(UndoHistory& history) {
  history.undo.clear();
  history.redo.clear();
}

}  // namespace mln::domain
