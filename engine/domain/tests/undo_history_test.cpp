/*
 * Tests for the undo and redo lists of editor snapshots. The caller pushes the state from before
 * an edit; undoing hands back that state and stores the caller's current one for redo, and redoing
 * does the reverse. The current state is therefore passed into each call, and a label stays with
 * its edit as it moves between the lists.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/domain/undo_history.hpp"

namespace mln::domain {
namespace {

// Only the ids are set, so lists built here differ just by their ids and length.
std::vector<Note> notes_with(std::initializer_list<const char*> ids) {
  std::vector<Note> out;
  for (const char* id : ids) {
    Note n;
    n.id = id;
    out.push_back(n);
  }
  return out;
}

TEST(UndoHistory, EmptyHistoryGivesNothing) {
  UndoHistory h;
  EXPECT_EQ(undo_edit(h, {}, {}, Tuning::Standard), std::nullopt);
  EXPECT_EQ(redo_edit(h, {}, {}, Tuning::Standard), std::nullopt);
  EXPECT_TRUE(h.undo.empty());
  EXPECT_TRUE(h.redo.empty());
}

TEST(UndoHistory, UndoUndoRedoCarriesLabels) {
  UndoHistory h;
  const auto s0 = notes_with({"n0"});
  const auto s1 = notes_with({"n0", "n1"});
  const auto s2 = notes_with({"n0", "n1", "n2"});
  push_undo_entry(h, "A", s0, {}, Tuning::Standard);  // edit A: s0 -> s1
  push_undo_entry(h, "B", s1, NoteSelection{"n1"}, Tuning::Standard);  // edit B: s1 -> s2

  auto first = undo_edit(h, s2, {}, Tuning::Standard);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->label, "B");
  EXPECT_EQ(first->notes, s1);
  EXPECT_EQ(first->selection, NoteSelection{"n1"});
  // The restored state is passed back in as the current one, as an editor would do. The history
  // does not track it itself.
  auto second = undo_edit(h, first->notes, first->selection, first->tuning);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->label, "A");
  EXPECT_EQ(second->notes, s0);
  auto redo = redo_edit(h, second->notes, second->selection, second->tuning);
  ASSERT_TRUE(redo);
  EXPECT_EQ(redo->label, "A");
  // The first undo stored s2 under "B" and the second stored s1 under "A", so redoing takes "A"
  // off the back and returns s1.
  EXPECT_EQ(redo->notes, s1);  // the state after A
  ASSERT_EQ(h.undo.size(), 1u);
  EXPECT_EQ(h.undo[0].label, "A");
  ASSERT_EQ(h.redo.size(), 1u);
  EXPECT_EQ(h.redo[0].label, "B");
  EXPECT_EQ(h.redo[0].notes, s2);
}

TEST(UndoHistory, PushAfterUndoEmptiesRedo) {
  UndoHistory h;
  push_undo_entry(h, "A", {}, {}, Tuning::Standard);
  ASSERT_TRUE(undo_edit(h, notes_with({"x"}), {}, Tuning::Standard));
  EXPECT_EQ(h.redo.size(), 1u);
  push_undo_entry(h, "C", {}, {}, Tuning::Standard);
  // A new edit starts from the undone state, so the old redo snapshot no longer follows from it
  // and is dropped.
  EXPECT_EQ(redo_edit(h, {}, {}, Tuning::Standard), std::nullopt);
}

TEST(UndoHistory, KeepsAtMost128Snapshots) {
  UndoHistory h;
  for (int i = 0; i < 130; ++i) push_undo_entry(h, std::to_string(i), {}, {}, Tuning::Standard);
  ASSERT_EQ(h.undo.size(), kUndoLimit);
  // Of the 130 pushes, labelled 0 to 129, the two oldest are discarded, leaving 2 to 129.
  EXPECT_EQ(h.undo.front().label, "2");
  EXPECT_EQ(h.undo.back().label, "129");
  // Undo all, redo all: the lists together never grow past the cap.
  while (undo_edit(h, {}, {}, Tuning::Standard)) {
  }
  EXPECT_EQ(h.redo.size(), kUndoLimit);
  while (redo_edit(h, {}, {}, Tuning::Standard)) {
  }
  EXPECT_EQ(h.undo.size(), kUndoLimit);
  EXPECT_TRUE(h.redo.empty());
}

TEST(UndoHistory, RestoresTuningAndStaleSelection) {
  UndoHistory h;
  push_undo_entry(h, "Change tuning", notes_with({"a"}), NoteSelection{"gone"}, Tuning::DropD);
  const auto s = undo_edit(h, notes_with({"a"}), {}, Tuning::FiveString);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->tuning, Tuning::DropD);
  // The selected id is not among the restored notes. It comes back unchanged, so the caller has to
  // cope with an id that matches no note.
  EXPECT_EQ(s->selection, NoteSelection{"gone"});
  // The redo entry keeps the tuning passed to undo_edit, so redoing the change can bring it back.
  EXPECT_EQ(h.redo.back().tuning, Tuning::FiveString);
  clear_undo_history(h);
  EXPECT_TRUE(h.undo.empty());
  EXPECT_TRUE(h.redo.empty());
}

}  // namespace
}  // namespace mln::domain
