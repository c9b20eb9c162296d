// The document commands against a scripted worker and chooser: opening by
// extension, the unsaved-changes road, names handed to dialogs, quantize
// from the stash, saving refusals and a new session.

#include <gtest/gtest.h>

#include <fstream>

#include "app/state/actions/apply_commands.hpp"
#include "app/state/document_commands.hpp"
#include "app/state/editor_app.hpp"
#include "app/state/toasts.hpp"
#include "app/state/worker_events.hpp"
#include "app/tests/scripted_app.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::app {
namespace {

namespace a = actions;

// Runs document commands and reads the outcome from the session state, the toasts, the scripted
// worker's job list and the scripted chooser's requests. Some tests call a command directly;
// others pass actions through apply, so that a list runs in its order within one call. A job
// counts as running once it is sent, and a test that needs the app idle again clears current_job
// by hand. Answers for the chooser must be queued before the action that opens the dialog.
void apply(EditorApp& app, std::vector<AppAction> list) { apply_commands(app, list); }

class DocumentCommands : public test::ScriptedAppTest {};

TEST_F(DocumentCommands, ExtensionDecidesTheJob) {
  struct Case {
    const char* path;
    bool project;
  };
  for (const Case c : {Case{"/m/Song.MLNPROJ", true}, Case{"/m/notes.json", true}, Case{"/m/track.wav", false},
                       Case{"/m/no-extension", false}}) {
    open_path(app(), c.path);
    // One app serves all the cases and the job list keeps growing, so only the newest job belongs
    // to this path.
    const service::WorkerJob& job = worker_->jobs.back();
    EXPECT_EQ(std::holds_alternative<service::jobs::OpenProject>(job), c.project) << c.path;
    EXPECT_EQ(std::holds_alternative<service::jobs::DecodeAudio>(job), !c.project) << c.path;
    EXPECT_EQ(*app().current_job.label, c.project ? "Opening .mlnproj project…" : "Opening audio…");
  }
}

TEST_F(DocumentCommands, DirtySessionAsksBeforeOpeningARecentFile) {
  app().document.dirty = true;
  // With unsaved changes the path is parked and a question raised, and no job may reach the worker
  // before the answer.
  apply(app(), {a::OpenAudioPath{"/m/recent.wav"}});
  EXPECT_EQ(app().ui_state.pending_confirm, ConfirmKind::OpenPending);
  EXPECT_TRUE(worker_->jobs.empty());
  apply(app(), {a::ConfirmOpenPending{}});  // discard
  ASSERT_EQ(worker_->jobs.size(), 1u);
  EXPECT_EQ(std::get<service::jobs::DecodeAudio>(worker_->jobs[0]).path, "/m/recent.wav");

  // Cancelling has to drop the parked path as well as the question. The job count stays at the one
  // from the discard above, which shows that this second path was never sent.
  apply(app(), {a::OpenAudioPath{"/m/other.wav"}});
  apply(app(), {a::CancelConfirm{}});  // keep editing
  EXPECT_FALSE(app().ui_state.pending_open_path.has_value());
  EXPECT_EQ(app().ui_state.pending_confirm, ConfirmKind::None);
  EXPECT_EQ(worker_->jobs.size(), 1u);
}

TEST_F(DocumentCommands, SaveAndExportDialogsGetTheDefaultNames) {
  app().document.title = "Bass Line (take 2)!";
  app().document.notes = {test::plain_note("note-1", 0, 500)};
  // No answer is queued, so the dialogs end as cancelled, yet their titles and default names are
  // still recorded.
  apply(app(), {a::SaveProjectAs{}, a::Export{service::ExportKind::TabPdf},
                         a::Export{service::ExportKind::NoBassBackingWav}});
  ASSERT_EQ(chooser_->requests.size(), 3u);
  EXPECT_EQ(chooser_->requests[0].default_name, "Bass-Line--take-2.mlnproj");
  EXPECT_EQ(chooser_->requests[1].default_name, "Bass-Line--take-2-tab.pdf");
  EXPECT_EQ(chooser_->requests[2].title, "Export No-Bass Backing WAV");
  EXPECT_EQ(chooser_->requests[2].default_name, "Bass-Line--take-2-no-bass.wav");
  EXPECT_TRUE(worker_->jobs.empty());  // every dialog was cancelled
}

TEST_F(DocumentCommands, NoChooserIsAnErrorToastAndTheSessionStays) {
  // The queued answer is an error, not an empty choice: a cancelled dialog and a dialog that can't
  // be shown are different outcomes.
  chooser_->answers.push_back(text_error(std::string(kNoFileChooserText)));
  app().document.title = "kept";
  apply(app(), {a::OpenAudioDialog{}});
  EXPECT_EQ(last_toast(), kNoFileChooserText);
  EXPECT_EQ(app().toasts.back().level, ToastLevel::Error);
  EXPECT_EQ(app().document.title, "kept");
}

TEST_F(DocumentCommands, ChooserAnswersBeforeTheNextActionRuns) {
  // 99 can't be mistaken for a real count here: if the dialog never opened, the check for 0 below
  // would fail.
  std::size_t toasts_while_open = 99;
  chooser_->on_choose = [&] { toasts_while_open = app().toasts.size(); };
  chooser_->answers.push_back(std::optional<std::filesystem::path>{"/m/picked.wav"});
  // The toasts are counted while the dialog is open, when TogglePlay, listed second, must not have
  // run and left one yet.
  apply(app(), {a::OpenAudioDialog{}, a::TogglePlay{}});
  EXPECT_EQ(toasts_while_open, 0u);
  ASSERT_EQ(worker_->jobs.size(), 1u);
  EXPECT_EQ(std::get<service::jobs::DecodeAudio>(worker_->jobs[0]).path, "/m/picked.wav");
}

TEST_F(DocumentCommands, QuantizeStartsFromTheStash) {
  auto& doc = app().document;
  doc.tempo_bpm = 120.0f;  // 1/16 = 125 ms, 1/4 = 500 ms
  doc.notes = {test::plain_note("note-1", 130, 370), test::plain_note("note-2", 640, 760)};
  doc.quantize_grid = 3;  // 1/32 = 62.5 ms
  // This first call stashes the played timing, such as 130 to 370 ms. The second call must round
  // those values to 1/4, not the 1/32 result.
  quantize_notes(app());
  doc.quantize_grid = 0;
  quantize_notes(app());
  const auto twice = doc.notes;
  // Straight from the original timing at 1/4.
  app().quantize_stash.reset();
  doc.notes = {test::plain_note("note-1", 130, 370), test::plain_note("note-2", 640, 760)};
  quantize_notes(app());
  EXPECT_EQ(doc.notes, twice);
  // Three quantize calls make three undo steps. Resetting the stash and rewriting the notes by
  // hand records nothing.
  EXPECT_EQ(app().history.undo.size(), 3u);
  EXPECT_EQ(app().history.undo.back().label, "Quantize notes");

  // An edit clears the stash: the next quantize starts from the moved timing.
  domain::push_undo_entry(app().history, "Move notes", doc.notes, app().selection, doc.tuning);
  // The edit is imitated by hand, so its parts are too: the snapshot is taken before the notes
  // change, and the stash is dropped. A kept stash would bring note-1 back to its old place near
  // 130 ms.
  app().quantize_stash.reset();
  doc.notes[0].start_ms = 1000;
  doc.notes[0].end_ms = 1240;
  doc.quantize_grid = 2;
  quantize_notes(app());
  // note-1 now starts after note-2 and so comes last. 1000 ms is a multiple of 125 ms and doesn't
  // move.
  EXPECT_EQ(doc.notes.back().id, "note-1");
  EXPECT_EQ(doc.notes.back().start_ms, 1000u);
}

TEST_F(DocumentCommands, AlignedNotesSayTheGridAndStillRecordAnUndo) {
  app().document.tempo_bpm = 120.0f;
  app().document.notes = {test::plain_note("note-1", 0, 250), test::plain_note("note-2", 500, 625)};
  apply(app(), {a::Quantize{}});
  EXPECT_EQ(last_toast(), "All notes already aligned to 1/16 grid");
  EXPECT_EQ(app().history.undo.size(), 1u);
  app().document.notes[0].start_ms = 10;
  // The start was changed directly, so the stash must go for 10 ms to count as the timing to
  // quantize. It rounds to 0, which makes one changed note.
  app().quantize_stash.reset();
  quantize_notes(app());
  EXPECT_EQ(last_toast(), "Quantized 1 notes to 1/16 grid");
}

TEST_F(DocumentCommands, SaveRefusals) {
  app().document.source_path = "/nonexistent/gone.wav";
  save_project(app(), "/tmp/x.mlnproj");
  EXPECT_EQ(last_toast(), "Source audio is unavailable. Restore the file and save again.");
  EXPECT_TRUE(worker_->jobs.empty());

  // Without a source path the missing file can no longer be the cause, so the next refusal comes
  // from the running job alone.
  app().document.source_path.reset();
  open_audio_path(app(), "/m/a.wav");  // a job runs now
  const std::size_t jobs = worker_->jobs.size();
  save_project(app(), "/tmp/x.mlnproj");
  EXPECT_EQ(last_toast(), "Wait for the current task to finish");
  EXPECT_EQ(app().toasts.back().level, ToastLevel::Info);
  EXPECT_EQ(worker_->jobs.size(), jobs);
}

TEST_F(DocumentCommands, SaveOfARegularSourceFileSendsTheFile) {
  mln::test::TempDir dir;
  const auto source = dir / "take.wav";
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // save looks for it. Four bytes are enough, because the save is only sent here, not carried out.
  std::ofstream(source) << "RIFF";
  app().document.source_path = source.string();
  save_project(app(), dir / "take.mlnproj");
  const auto& job = std::get<service::jobs::SaveProject>(worker_->jobs.back());
  ASSERT_TRUE(job.source.has_value());
  EXPECT_EQ(std::get<infra::SourceFile>(*job.source).path, source);
  // A folder of that name is no source file.
  app().current_job = CurrentJob{};
  // The file has to go first, since a directory can't be created over it. The path then still
  // exists, so a test for mere existence would wrongly accept it.
  std::filesystem::remove(source);
  std::filesystem::create_directory(source);
  save_project(app(), dir / "take.mlnproj");
  EXPECT_EQ(last_toast(), "Source audio is unavailable. Restore the file and save again.");
}

TEST_F(DocumentCommands, NewSessionPlaysTheSynthAlone) {
  app().document.title = "old";
  app().document.notes = {test::plain_note("note-5", 0, 100)};
  app().selection = {"note-5"};
  new_session(app());
  const auto& doc = app().document;
  EXPECT_EQ(doc.tempo_bpm, 120.0f);
  EXPECT_TRUE(doc.bass_strip.muted);
  EXPECT_TRUE(doc.backing_strip.muted);
  EXPECT_TRUE(doc.synth_strip.soloed);
  EXPECT_FALSE(doc.synth_strip.muted);
  EXPECT_TRUE(doc.notes.empty());
  EXPECT_TRUE(app().selection.empty());
  EXPECT_FALSE(app().playback_session.has_value());
  // Numbering starts over, although the replaced session held a note-5.
  EXPECT_EQ(doc.next_note_id, 1u);
}

TEST_F(DocumentCommands, AnalysisWithoutAudioWarns) {
  start_analysis(app());
  EXPECT_EQ(last_toast(), "MP3, WAV, FLAC, M4A, OGG — separate & transcribe locally");
  EXPECT_EQ(app().toasts.back().level, ToastLevel::Warning);
  EXPECT_TRUE(worker_->jobs.empty());
}

}  // namespace
}  // namespace mln::app
