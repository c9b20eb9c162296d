#pragma once
// The one application object, its construction and the two steps the
// window runs every frame: the logic step, then the UI step (once per UI
// pass). It owns the session being edited, the undo history, the settings,
// the toasts, the current background job, the worker, playback and the
// audition voice. Everything here lives on the UI thread; other threads
// reach it only through the repaint notifier and the worker's event queue.
//
//   EditorApp                       the fields
//   AppStartOptions                 what construction reads (clock, worker)
//   initial_app_state, app_new      construction
//   app_logic, app_on_exit          the logic step and the exit slot (the
//                                   UI step draws views: app/ui_step.hpp)
//   follow_playhead_sync            the logic step's playhead following

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/actions/app_action.hpp"
#include "app/state/current_job.hpp"
#include "app/state/file_dialogs.hpp"
#include "app/state/quantize_stash.hpp"
#include "app/state/settings.hpp"
#include "app/state/shell_ui_state.hpp"
#include "app/state/toasts.hpp"
#include "app/state/ui_log.hpp"
#include "app/state/worker_port.hpp"
#include "core/base/publish.hpp"
#include "core/base/repaint_notifier.hpp"
#include "core/device/backend.hpp"
#include "engine/domain/note_ops.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/domain/undo_history.hpp"
#include "engine/infra/audition_worker.hpp"
#include "engine/infra/bundle_save.hpp"
#include "engine/infra/playback_controller.hpp"
#include "engine/infra/playback_session.hpp"
#include "engine/service/model_discovery.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/context.hpp"

namespace mln::app {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
// The last step of a kept frame: the updater's controller. Tests put in their own.
using UpdateStep = std::function<void(tessel::Context&)>;
using ModelStatus = service::ModelAvailability;

// The name the window and its texts show.
inline constexpr std::string_view kDisplayName = "Marrowline";

// Notes the last transcription found below the tuning's lowest open string.
struct LeftOutNotes {
  std::uint32_t count = 0;
  std::int32_t lowest_open = 0;  // MIDI pitch of the tuning's lowest open string
};

struct EditorApp {
  // Frame state: the incoming UI state, the pass copy and the pass actions.
  ShellUiState ui_state;
  ShellUiState pass_state;
  std::vector<AppAction> pass_actions;
  bool frame_open = false;

  std::optional<service::JobId> synth_job;  // the background synth render waited for
  cancel::CancellationToken synth_cancel;     // that render's, cancelled once another replaces it
  bool synth_head_in = false;  // a stretch from the playhead plays; further ones and the whole track follow
  infra::AuditionHandle audition;             // unavailable until started
  infra::PlaybackController playback;
  std::unique_ptr<WorkerPort> worker;  // absent when it could not start
  std::unique_ptr<FileChooser> file_chooser;  // the desktop's; tests script one
  bool chooser_shown = false;  // this frame: the input queued meanwhile is dropped
  std::unique_ptr<UiLog> ui_log;              // none unless MARROWLINE_UI_LOG names a file

  domain::SessionDocument document;
  std::vector<domain::ClipboardNote> clipboard;
  domain::UndoHistory history;
  AppSettings settings;
  std::vector<ToastEntry> toasts;  // oldest first, at most 4
  std::vector<ToastView> toasts_view;
  std::string status_main;
  std::string status_detail;
  std::string window_title;  // last sent to the window; empty at start
  std::optional<infra::PlaybackSession> playback_session;
  std::optional<infra::BundleSourceRef> bundle_source;
  QuantizeStash quantize_stash;
  CurrentJob current_job;
  domain::NoteSelection selection;
  std::optional<RepaintNotifier> repaint;
  std::uint64_t job_generation = 1;
  std::uint64_t job_serial = 1;
  std::uint64_t toast_counter = 1;
  std::uint64_t synth_revision = 0;
  tessel::ThemeSetting theme_setting{};
  ModelStatus model_status;
  bool theme_dirty = true;
  bool files_hovered = false;
  bool close_allowed = false;
  // What follows a change of the notes, one flag per meaning:
  //   document.dirty  the session differs from the file last saved or opened:
  //                   the title's mark and the unsaved-changes question
  //   notes_changed   the synth track is older than the notes: rendered
  //                   again in the background while playing, or on Play
  //   notes_edited    the user edited notes since the last transcription,
  //                   load or save: a new transcription asks before replacing
  //                   them (the program's own re-fretting for a tuning is no
  //                   such edit)
  // Every undoable edit sets all three, a tuning switch the first two
  // (edit_actions.cpp); reset_edit_state clears the last two with the history.
  bool notes_changed = false;
  bool notes_edited = false;
  std::optional<LeftOutNotes> left_out;  // until the next transcription or another session
  FileSystem* settings_file_system = nullptr;  // how settings.json is written; null: the real filesystem
  // Where an unusable settings.json found at start goes before the first save
  // replaces it; none once it went (or when there was nothing to keep).
  std::optional<std::filesystem::path> settings_kept_as;

  MonotonicClock clock;  // toasts' ages; tests inject one
  UpdateStep update_step{};  // empty: the updater's controller
  std::chrono::steady_clock::time_point now() const { return clock ? clock() : std::chrono::steady_clock::now(); }
};

// The session has a recording behind it (not only notes).
inline bool has_source_audio(const domain::SessionDocument& document) noexcept {
  return document.audio_metadata.has_value();
}

inline bool is_playing(const domain::SessionDocument& document) noexcept {
  return document.transport_status.playing == static_cast<std::uint8_t>(playback::PlayingState::Playing);
}

struct AppStartOptions {
  MonotonicClock clock;       // steady_clock when empty
  bool start_worker = true;   // tests without a worker leave it absent
  bool start_audition = true;
  // Playback's and the audition voice's device layer; none: ALSA.
  std::shared_ptr<device::AudioBackend> audio_backend{};
  UpdateStep update_step{};  // empty: the updater's controller
};

// Every field at its start value: the settings read (a warning toast for an
// unusable file), the empty start document, the models probed once.
std::unique_ptr<EditorApp> initial_app_state(const AppStartOptions& options = {});

// The object the window runs: the initial state plus the repaint notifier,
// the audition voice, the playhead thread, the worker and the theme; a
// start path is opened before the first frame.
std::unique_ptr<EditorApp> app_new(tessel::Context& ctx, std::optional<std::filesystem::path> start_path,
                                   const AppStartOptions& options = {});

// Once per frame, before the UI step.
void app_logic(EditorApp& app, tessel::Context& ctx);
// When the window is about to end: playback and the audition voice stop,
// and a running update transfer ends.
void app_on_exit(EditorApp& app);

// Copies the controller's status into the document, then follows it.
void follow_playhead_sync(EditorApp& app);
// While playing and following with no pointer gesture under way: a playhead
// outside the view puts the view a quarter span before it, never past the end.
void follow_playhead(EditorApp& app);

}  // namespace mln::app
