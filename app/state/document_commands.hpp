#pragma once
// The commands that replace or write the whole session: opening audio and
// projects, saving, exporting, a new session, the built-in demo, starting
// the transcription and quantizing; and the file dialogs they use. Each
// either changes the application at once or starts a background job.
//
// Thread: UI.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/document_names.hpp"
#include "app/state/file_dialogs.hpp"
#include "app/state/quantize_stash.hpp"
#include "core/playback/playback_status.hpp"
#include "engine/domain/note.hpp"
#include "engine/service/worker_jobs.hpp"

namespace mln::app {

struct EditorApp;

// What a replaced session leaves behind: the selection, the undo history,
// the notes-changed and notes-edited flags, the left-out count and the
// quantize stash.
void reset_edit_state(EditorApp& app);
// With unsaved edits the path waits behind the unsaved-changes question.
void request_open_path(EditorApp& app, const std::filesystem::path& path);
// By extension: ".mlnproj" or ".json" (any case) opens a project, anything
// else audio.
void open_path(EditorApp& app, const std::filesystem::path& path);
void open_audio_path(EditorApp& app, const std::filesystem::path& path);
void open_project_path(EditorApp& app, const std::filesystem::path& path);
// Newest first in the settings; a path that is not UTF-8 is not kept.
void remember_recent_file(EditorApp& app, const std::filesystem::path& path);
// True, with an info toast, while a job runs.
bool busy_guard(EditorApp& app);
void save_project(EditorApp& app, const std::filesystem::path& path);
void export_with_dialog(EditorApp& app, service::ExportKind kind);
void new_session(EditorApp& app);
void load_demo_groove(EditorApp& app);
void install_demo_groove(EditorApp& app);
void start_analysis(EditorApp& app);
// Quantizes again from the timing before the first quantize since the
// stash was cleared, so repeated quantizes never compound.
void quantize_notes(EditorApp& app);
// The notes with the stashed timing put back on the targets (every note
// when the selection is empty); other notes are copied unchanged.
std::vector<domain::Note> restore_quantize_stash(const std::vector<QuantizeStashEntry>& stash,
                                                 const std::vector<domain::Note>& notes,
                                                 const domain::NoteSelection& selection);

// The dialogs on the application's chooser; none when cancelled, and an
// error toast when no chooser could be shown.
std::optional<std::filesystem::path> pick_audio_file(EditorApp& app);
std::optional<std::filesystem::path> pick_project_file(EditorApp& app);
std::optional<std::filesystem::path> pick_project_save_path(EditorApp& app, std::string_view default_name);

// Playback as the commands and events need it.
void halt_playback(EditorApp& app);  // stops and clears the playing flag
// Starts again from the document's position; a failure clears the playing
// flag and, when asked, shows an error toast.
void restart_playback(EditorApp& app, bool report_failure);
// The controller's current status, none when it has none.
std::optional<playback::PlaybackStatus> current_playback_status(EditorApp& app);

}  // namespace mln::app
