// The note edits through the dispatcher: snapshots and their cap, redo,
// the clamps of adding, moving, resizing and duplicating, the clipboard,
// tuning changes and the variants no view produces yet.

#include "app/state/edit_actions.hpp"

#include <gtest/gtest.h>

#include "app/state/actions/apply_commands.hpp"
#include "app/tests/app_fixture.hpp"
#include "core/device/scripted_backend.hpp"
#include "tests/support/eventually.hpp"

namespace mln::app {
namespace {

using domain::Note;
using domain::NoteSelection;
using domain::Tuning;
using testing::FakeClock;
namespace a = actions;

// Sends note edits through apply_action to an in-memory app, then checks the notes, selection,
// undo and redo stacks, dirty flag and toasts. Starting states are written straight into the
// document, which records no history, so the undo counts come from the applied actions alone. The
// notes built here get the pitch that belongs to their string and fret in standard tuning, where
// string 3 is the lowest and string 0 the highest. The audition test differs: it needs a windowed
// app and a scripted audio backend.
Note note(std::string id, std::uint64_t start, std::uint64_t end, std::uint64_t string = 3, std::uint8_t fret = 0) {
  Note n;
  n.id = std::move(id);
  n.start_ms = start;
  n.end_ms = end;
  n.string = string;
  n.fret = fret;
  n.pitch = domain::pitch_at_position(Tuning::Standard, string, fret).pitch;
  n.velocity = 100;
  n.source_stem = "bass";
  return n;
}

struct EditTest : ::testing::Test {
  // Members are built in this order and destroyed in reverse, so the clock exists before the app
  // that is made from it and outlives it.
  FakeClock clock;
  std::unique_ptr<EditorApp> app = testing::make_test_app(clock);

  void with_audio(std::uint64_t length_ms) {
    domain::AudioMetadata meta;
    meta.duration_ms = length_ms;
    app->document.audio_metadata = meta;
  }
  // Sorting keeps the time order, so a test may list its notes in any order and still rely on
  // which one comes first or last. The id counter isn't advanced; tests that create notes set it
  // themselves.
  void notes(std::vector<Note> list) {
    app->document.notes = std::move(list);
    domain::sort_notes(app->document.notes);
  }
  void select(NoteSelection ids) { app->selection = std::move(ids); }
  void apply(const AppAction& action) { apply_action(*app, action); }
  // The reference points into the document's note vector, so it must be read before the next edit,
  // which may move or replace the notes. A missing id throws and fails the test.
  const Note& find(std::string_view id) const {
    for (const Note& n : app->document.notes) {
      if (n.id == id) return n;
    }
    throw std::runtime_error("no such note");
  }
};

TEST_F(EditTest, HistoryKeeps128SnapshotsAndANewEditEmptiesRedo) {
  notes({note("note-1", 0, 500)});
  select({"note-1"});
  // The value differs from one step to the next, even where it wraps from 100 to 1. The 129th edit
  // pushes out the oldest snapshot, so undoing everything ends after the first edit, not before
  // it.
  for (int i = 0; i < 129; ++i) apply(a::AdjustVelocity{static_cast<std::uint8_t>(1 + i % 100)});
  EXPECT_EQ(app->history.undo.size(), 128u);
  for (int i = 0; i < 128; ++i) apply(a::Undo{});
  EXPECT_TRUE(app->history.undo.empty());
  const auto before = app->document.notes;
  apply(a::Undo{});  // the 129th does nothing
  EXPECT_EQ(app->document.notes, before);
  EXPECT_EQ(app->history.redo.size(), 128u);

  // Stepping forward once leaves 127 entries to redo. The transpose starts a new line of history,
  // so they have to go.
  apply(a::Redo{});
  apply(a::Transpose{2});
  EXPECT_TRUE(app->history.redo.empty());
  const auto after = app->document.notes;
  apply(a::Redo{});
  EXPECT_EQ(app->document.notes, after);
}

TEST_F(EditTest, UndoAndRedoRestoreNotesSelectionAndTuningExactlyAndMarkDirty) {
  notes({note("note-1", 0, 500), note("note-2", 600, 900, 2, 3)});
  select({"note-2"});
  const auto notes_before = app->document.notes;
  apply(a::SetTuning{static_cast<std::uint8_t>(Tuning::DropD)});
  apply(a::DeleteNotes{});
  const auto notes_after = app->document.notes;
  // Both flags are cleared so that only the undo itself can set them again.
  app->document.dirty = false;
  app->notes_changed = false;

  // The first undo brings back the deleted note and its selection, the second the tuning, because
  // the steps come off in reverse order.
  apply(a::Undo{});
  apply(a::Undo{});
  EXPECT_EQ(app->document.notes, notes_before);
  EXPECT_EQ(app->selection, (NoteSelection{"note-2"}));
  EXPECT_EQ(app->document.tuning, Tuning::Standard);
  EXPECT_TRUE(app->document.dirty);
  EXPECT_TRUE(app->notes_changed);

  app->document.dirty = false;
  apply(a::Redo{});
  apply(a::Redo{});
  EXPECT_EQ(app->document.notes, notes_after);
  EXPECT_TRUE(app->selection.empty());
  EXPECT_EQ(app->document.tuning, Tuning::DropD);
  EXPECT_TRUE(app->document.dirty);
}

TEST_F(EditTest, TuningChangesReplaceEveryNote) {
  notes({note("note-1", 0, 500, 3, 0), note("note-2", 600, 900, 0, 5)});
  // Choosing the tuning already in use is no edit: it leaves no undo step and no unsaved change.
  apply(a::SetTuning{static_cast<std::uint8_t>(Tuning::Standard)});
  EXPECT_TRUE(app->history.undo.empty());
  EXPECT_FALSE(app->document.dirty);

  apply(a::SetTuning{static_cast<std::uint8_t>(Tuning::DropD)});
  // Pitches are kept and the positions worked out anew. The lowest string drops from 28 to 26, so
  // pitch 28 moves from the open string to fret 2, while 48 on the highest string is unaffected.
  const Note& e1 = find("note-1");
  EXPECT_EQ(e1.pitch, 28);
  EXPECT_EQ(e1.string, 3u);
  EXPECT_EQ(e1.fret, 2);
  EXPECT_EQ(find("note-2").pitch, 48);
  EXPECT_TRUE(app->document.dirty);
  EXPECT_EQ(app->history.undo.back().label, "Change tuning");
}

TEST_F(EditTest, AddedNotesKeepTheirBounds) {
  with_audio(10'000);
  // The counter is raised before it is used, so 0 yields "note-1".
  app->document.next_note_id = 0;
  // A length of 0 is raised to the minimum of 25 ms.
  apply(a::AddNote{3, 1, 1000, 0});
  const Note& first = find("note-1");
  EXPECT_EQ(first.end_ms - first.start_ms, 25u);
  EXPECT_EQ(first.velocity, 104);
  EXPECT_EQ(first.source_stem, "bass");
  EXPECT_EQ(first.pitch, 41);  // D string, fret 3
  EXPECT_EQ(app->selection, (NoteSelection{"note-1"}));
  EXPECT_EQ(app->history.undo.back().label, "Add note");

  apply(a::AddNote{0, 0, 50'000, 400});  // past the end of the audio
  const Note& late = find("note-2");
  // The start is held at 10,000 - 25 = 9,975 ms to leave room for the shortest note, and the
  // requested 400 ms are then cut at the end of the audio.
  EXPECT_EQ(late.end_ms, 10'000u);
  EXPECT_EQ(late.start_ms, 9'975u);

  auto silent = testing::make_test_app(clock);
  // Without audio the session is limited to 30 minutes, 1,800,000 ms. The requested start at 40
  // minutes lies beyond that.
  apply_action(*silent, a::AddNote{0, 0, 40 * 60'000, 1000});
  ASSERT_EQ(silent->document.notes.size(), 1u);
  EXPECT_LE(silent->document.notes[0].start_ms, 1'799'975u);
  EXPECT_LE(silent->document.notes[0].end_ms, 1'800'000u);
  // A fresh session's counter starts past the ids it never had.
  EXPECT_EQ(silent->document.notes[0].id, "note-2");

  apply(a::AddNoteAt{200, 0, 100});  // above the range: placed at the top
  EXPECT_EQ(find("note-3").pitch, domain::tuning_pitch_range(Tuning::Standard).highest);
}

TEST_F(EditTest, MovesStopAtTheSessionEdges) {
  with_audio(10'000);
  notes({note("note-1", 1000, 1500)});
  select({"note-1"});
  apply(a::MoveNotes{0, -1'000'000});
  EXPECT_EQ(find("note-1").start_ms, 0u);
  // The move as a whole is limited, not each end by itself, so the note keeps its 500 ms and comes
  // to rest at 9,500 to 10,000 ms.
  apply(a::MoveNotes{0, 1'000'000});
  EXPECT_EQ(find("note-1").end_ms, 10'000u);
  EXPECT_EQ(find("note-1").end_ms - find("note-1").start_ms, 500u);
  apply(a::NudgeSelection{-1, 0});
  EXPECT_EQ(find("note-1").string, 2u);
}

TEST_F(EditTest, VelocityDragIsOneUndoStep) {
  notes({note("note-1", 0, 500)});
  for (int i = 0; i < 10; ++i) {
    // Only the first event carries the 1 that records a snapshot. The other nine change the note
    // under that same step, so one undo leads from 69 back to 100.
    apply(a::DragVelocity{static_cast<std::uint8_t>(60 + i), static_cast<std::uint8_t>(i == 0 ? 1 : 0), "note-1"});
  }
  EXPECT_EQ(app->history.undo.size(), 1u);
  EXPECT_EQ(app->history.undo.back().label, "Drag velocity");
  EXPECT_EQ(find("note-1").velocity, 69);
  apply(a::Undo{});
  EXPECT_EQ(find("note-1").velocity, 100);
  // Even with the starting flag set, an unknown id records nothing, unlike a resize of a missing
  // note.
  apply(a::DragVelocity{0, 1, "note-9"});  // no such note
  EXPECT_TRUE(app->history.undo.empty());
}

TEST_F(EditTest, DuplicatePlacesCopiesAfterTheSelectionAndSelectsThem) {
  notes({note("note-1", 3000, 3500), note("note-2", 3600, 4000)});
  // A fresh counter would hand out "note-2" next and clash with the note above.
  app->document.next_note_id = 2;
  select({"note-1", "note-2"});
  apply(a::DuplicateNotes{});
  ASSERT_EQ(app->document.notes.size(), 4u);
  EXPECT_EQ(app->selection, (NoteSelection{"note-3", "note-4"}));
  // The selection spans 3000 to 4000 ms, and the copies are shifted by that span plus 20 ms. 3000
  // becomes 4020 and 3600 becomes 4620, so the gap between the notes is kept.
  EXPECT_EQ(find("note-3").start_ms, 4020u);
  EXPECT_EQ(find("note-4").start_ms, 4620u);
  EXPECT_EQ(app->history.undo.back().label, "Duplicate notes");
}

TEST_F(EditTest, ClipboardCopyCutAndPaste) {
  notes({note("note-1", 1000, 1400)});
  app->document.next_note_id = 1;
  select({"note-1"});
  apply(a::CopyNotes{});
  ASSERT_EQ(app->clipboard.size(), 1u);
  select({});
  apply(a::CopyNotes{});  // nothing selected: the clipboard stays
  EXPECT_EQ(app->clipboard.size(), 1u);
  EXPECT_TRUE(app->history.undo.empty());

  app->document.transport_status.position_ms = 5000;
  // Pasting places the copy at the playhead and leaves the clipboard filled, so it can be
  // repeated.
  apply(a::PasteNotes{});
  apply(a::PasteNotes{});
  EXPECT_EQ(app->document.notes.size(), 3u);
  EXPECT_EQ(app->clipboard.size(), 1u);
  EXPECT_EQ(app->document.notes.back().start_ms, 5000u);

  // Only the newest paste is selected, so the cut takes one of the three notes and leaves the
  // earlier paste in place.
  apply(a::CutNotes{});  // the second paste is selected
  EXPECT_EQ(app->document.notes.size(), 2u);
  EXPECT_TRUE(app->selection.empty());
  EXPECT_EQ(app->history.undo.back().label, "Cut notes");
}

TEST_F(EditTest, ResizeOfAMissingNoteStillRecordsAStep) {
  with_audio(10'000);
  notes({note("note-1", 9990, 9995)});  // shorter than 25 ms at the very end
  apply(a::ResizeNote{20'000, "note-7"});
  EXPECT_EQ(app->history.undo.size(), 1u);
  EXPECT_FALSE(app->document.dirty);
  // No valid range: the end becomes start + 25.
  apply(a::ResizeNote{9992, "note-1"});
  // The earliest allowed end, 9990 + 25 = 10,015, lies past the 10,000 ms of audio. The lower
  // bound wins, and the case has to be handled apart because std::clamp is undefined when its low
  // bound exceeds the high one.
  EXPECT_EQ(find("note-1").end_ms, 10'015u);
  EXPECT_TRUE(app->document.dirty);
}

TEST_F(EditTest, EditsWithoutASelectionDoNothing) {
  notes({note("note-1", 0, 500)});
  // These edits act on the selection and must return before taking a snapshot. They share one app,
  // so a single edit that broke this would show in the checks after the loop.
  const AppAction edits[] = {a::MoveNotes{1, 10}, a::NudgeSelection{1, 0}, a::SetFret{3},
                             a::ChangeString{1},  a::SetFretPosition{2, 1}, a::SetNotePitch{40},
                             a::Transpose{1},     a::AdjustVelocity{3},     a::AdjustDuration{900},
                             a::SetTechnique{2},  a::DeleteNotes{},         a::DuplicateNotes{},
                             a::CutNotes{},       a::SwitchStringSamePitch{0}};
  for (const AppAction& e : edits) apply(e);
  EXPECT_TRUE(app->history.undo.empty());
  EXPECT_FALSE(app->document.dirty);
}

TEST_F(EditTest, FingeringOnAnEmptySessionStillRecordsAndTells) {
  // This edit covers the whole session instead of a selection, so the rule that nothing selected
  // means nothing done doesn't apply.
  apply(a::OptimizeFingering{});
  EXPECT_EQ(app->history.undo.size(), 1u);
  EXPECT_TRUE(app->document.dirty);
  ASSERT_FALSE(app->toasts.empty());
  EXPECT_EQ(app->toasts.back().text, "Optimized ergonomic bass fingering");
}

TEST_F(EditTest, VariantsWithoutAProducerWorkThroughTheDispatcher) {
  with_audio(10'000);
  notes({note("note-1", 2000, 2400, 3, 0), note("note-2", 500, 700, 0, 0)});
  select({"note-1", "note-2"});
  apply(a::SetFretPosition{30, 9});  // fret and string capped
  EXPECT_EQ(find("note-1").fret, 24);
  EXPECT_EQ(find("note-1").string, 3u);
  // Both notes are now on string 3, whose open pitch is 28, so fret 24 gives 52.
  EXPECT_EQ(find("note-2").pitch, 28 + 24);
  EXPECT_EQ(app->history.undo.back().label, "Set fret position");

  apply(a::SetNotePitch{10});  // below the range: the lowest pitch
  EXPECT_EQ(find("note-1").pitch, 28);
  EXPECT_EQ(find("note-1").fret, 0);
  EXPECT_EQ(app->history.undo.back().label, "Set pitch");

  apply(a::SelectAndSeek{});
  // note-2 was listed second but starts earlier, at 500 ms, so sorting put it first and the
  // default action picks it.
  EXPECT_EQ(app->selection, (NoteSelection{"note-2"}));
  EXPECT_EQ(app->document.transport_status.position_ms, 500u);
}

TEST(EditAudition, AnEditSoundsItsFirstNoteThroughTheAuditionVoice) {
  auto backend = std::make_shared<device::ScriptedBackend>(device::ScriptedBackendSpec{
      .devices = {device::ScriptedDevice{.name = "dev"}},
      .stream = device::ScriptedStreamScript{.pacing = device::ScriptedPacing::Unpaced}});
  // The clock and the harness are declared before the app built on them, so they are destroyed
  // after it.
  FakeClock clock;
  tessel::Harness h;
  auto app = testing::make_windowed_test_app(h, clock, AppStartOptions{.audio_backend = backend});
  // Without a working voice the silence checked below would prove nothing.
  ASSERT_TRUE(app->audition.available());
  app->document.notes = {note("note-1", 0, 500)};
  app->selection = {"note-1"};

  app->settings.audition_on_edit = false;
  apply_action(*app, a::AdjustVelocity{90});  // no audition for velocity
  apply_action(*app, a::Transpose{2});        // and none while switched off
  app->settings.audition_on_edit = true;
  // Velocity stays silent with the switch on as well, so each reason for silence is tested by
  // itself. No stream at all has been opened up to here.
  apply_action(*app, a::AdjustVelocity{80});
  EXPECT_EQ(backend->latest_stream(), nullptr);

  apply_action(*app, a::Transpose{1});
  // The check polls, so a stream that begins to play only after the action has returned still
  // counts.
  EXPECT_TRUE(mln::test::eventually([&] {
    auto stream = backend->latest_stream();
    return stream && stream->playing();
  }));
}

TEST_F(EditTest, SelectionChangesCancelTypedFretDigits) {
  notes({note("note-1", 0, 500)});
  // A digit left over from the old selection could join the next one typed, turning a 1 and a 2
  // into fret 12 on the newly selected notes.
  app->ui_state.fret_digits = "1";
  apply(a::SetSelection{{"note-1"}});
  EXPECT_TRUE(app->ui_state.fret_digits.empty());
  app->ui_state.fret_digits = "2";
  apply(a::ClearSelection{});
  EXPECT_TRUE(app->ui_state.fret_digits.empty());
  EXPECT_TRUE(app->selection.empty());
}

}  // namespace
}  // namespace mln::app
