// Index: opening · recent files · saving and exporting · new session and
// demo · analysis · quantize · dialogs.

#include "app/state/document_commands.hpp"

#include <fmt/core.h>

#include <map>
#include <system_error>
#include <utility>

#include "app/state/editor_app.hpp"
#include "app/state/recent_files.hpp"
#include "app/state/settings_link.hpp"
#include "app/state/text_catalog.hpp"
#include "app/state/toasts.hpp"
#include "app/state/worker_events.hpp"
#include "core/base/utf8_text.hpp"
#include "core/cancel/cancellation_token.hpp"
#include "engine/domain/session_conversion.hpp"
#include "engine/infra/demo_song.hpp"

namespace mln::app {
namespace {

void start_current_job(EditorApp& app, service::JobId id, std::optional<cancel::CancellationToken> token,
                       float progress, std::string label) {
  // The whole record is replaced, so the stash of an earlier job goes too. A job that needs a
  // stash must set it after this call, as start_analysis does.
  app.current_job = CurrentJob{.id = id, .token = std::move(token), .progress = progress, .label = std::move(label), .stash = {}};
}

// Nothing is replaced: saving, exporting and analysis refuse to start while
// a job runs.
service::JobId plain_job_id(EditorApp& app) { return next_job_id(app, false); }

std::string_view grid_label(std::uint8_t grid) {
  static constexpr std::string_view kLabels[] = {"1/4", "1/8", "1/16", "1/32"};
  // A grid byte outside 0 to 3 is labelled as a sixteenth, so the array is not read past its end.
  return grid < 4 ? kLabels[grid] : kLabels[domain::kQuantizeGridSixteenth];
}

bool names_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  // With the error_code overload a missing or unreadable path answers false and throws nothing.
  return std::filesystem::is_regular_file(path, ec);
}

// Folds the three outcomes of a dialog into two: a path, or none. A cancel is a valid FileChoice
// without a path and stays silent; an error is shown as a toast and then also gives none.
std::optional<std::filesystem::path> chosen_or_toast(EditorApp& app, FileChoice choice) {
  app.chooser_shown = true;
  if (!choice) {
    push_toast(app, choice.error().text, ToastLevel::Error);
    return std::nullopt;
  }
  return std::move(*choice);
}

}  // namespace

// The document, the playback session and the bundle source are left to the caller, which replaces
// them itself. The clipboard is kept as well, so notes copied in one session can be pasted into
// the next.
void reset_edit_state(EditorApp& app) {
  app.selection.clear();
  domain::clear_undo_history(app.history);
  app.notes_changed = false;
  app.notes_edited = false;
  app.left_out.reset();
  app.quantize_stash.reset();
}

// --- opening --------------------------------------------------------------------------

void request_open_path(EditorApp& app, const std::filesystem::path& path) {
  app.ui_state.startup_open = false;
  if (app.document.dirty) {
    // Nothing is opened on this path. A second request while one is waiting overwrites the waiting
    // path, so the latest one counts.
    app.ui_state.pending_open_path = path;
    app.ui_state.pending_confirm = ConfirmKind::OpenPending;
    return;
  }
  open_path(app, path);
}

void open_path(EditorApp& app, const std::filesystem::path& path) {
  if (opens_as_project(path)) {
    open_project_path(app, path);
  } else {
    open_audio_path(app, path);
  }
}

// The document stays as it is here apart from its playing flag; the decoding is left to the
// worker. No check for unsaved edits is made, so callers that need the question go through
// request_open_path.
void open_audio_path(EditorApp& app, const std::filesystem::path& path) {
  halt_playback(app);
  // Opening passes true, unlike plain_job_id, because it may take the place of a job that is still
  // running.
  const service::JobId id = next_job_id(app, true);
  start_current_job(app, id, std::nullopt, 0.08f, "Opening audio…");
  submit_job(app, service::jobs::DecodeAudio{path, id});
}

void open_project_path(EditorApp& app, const std::filesystem::path& path) {
  halt_playback(app);
  const service::JobId id = next_job_id(app, true);
  start_current_job(app, id, std::nullopt, 0.1f, "Opening .mlnproj project…");
  submit_job(app, service::jobs::OpenProject{path, id});
}

void remember_recent_file(EditorApp& app, const std::filesystem::path& path) {
  // The settings are saved just when the list reports a change, so a path it turns down causes no
  // write.
  if (!remember_recent_path(app.settings.recent_files, path)) return;
  save_app_settings(app);
}

// The caller must return when this is true. start_analysis makes the same check itself, without
// the toast.
bool busy_guard(EditorApp& app) {
  if (!app.current_job.running()) return false;
  push_toast(app, shell_text(app, "toast.busy"), ToastLevel::Info);
  return true;
}

// --- saving and exporting ---------------------------------------------------------------

void save_project(EditorApp& app, const std::filesystem::path& path) {
  // Gathers what the worker needs to write a project and submits it; the file is not written here.
  // The recording to store is looked for in a fixed order: the bundle the session refers to, the
  // source file on disk, then the mix held for playback. The first that applies wins.
  if (busy_guard(app)) return;
  const domain::SessionDocument& doc = app.document;
  std::optional<infra::BundleSource> source;
  if (app.bundle_source) {
    source = infra::FromBundle{*app.bundle_source};
  } else if (doc.source_path && is_valid_utf8(doc.source_path->native()) && names_regular_file(*doc.source_path)) {
    // A bundle stores the recording's name as text: one that is not UTF-8
    // is saved as a rendering below instead of being refused.
    source = infra::SourceFile{*doc.source_path};
  } else if (app.playback_session && !app.playback_session->synth_only) {
    // The rendering needs a file name: without a source name the title supplies it, so "My Song"
    // becomes "My-Song.wav".
    std::string name = doc.source_name ? *doc.source_name : session_file_stem(doc.title) + ".wav";
    source = infra::Rendered{app.playback_session->mix, std::move(name)};
  }
  // A session that names a recording which none of the three ways can supply is not saved, since
  // the project would lack its audio. A session without a source path, such as one that is synth
  // only, goes on and is saved with no source.
  if (!source && doc.source_path) {
    push_toast(app, shell_text(app, "toast.source_unavailable"), ToastLevel::Error);
    return;
  }
  const service::JobId id = plain_job_id(app);
  service::jobs::SaveProject job;
  job.source = std::move(source);
  // The job shares the session's audio: nothing is copied between frames.
  if (app.playback_session) {
    job.bass_stem = app.playback_session->bass;
    job.accompaniment = app.playback_session->accompaniment;
  }
  job.target_path = path;
  job.project_document = domain::session_to_project_document(doc);
  job.job = id;
  start_current_job(app, id, std::nullopt, 0.25f, shell_text(app, "menu.save_project") + "…");
  submit_job(app, std::move(job));
}

void export_with_dialog(EditorApp& app, service::ExportKind kind) {
  using service::ExportKind;
  // Checked before the dialog, so the user is not asked for a path that a running job would make
  // useless.
  if (busy_guard(app)) return;
  const std::string name = export_default_name(kind, app.document.title);
  FileChoice choice = [&] {
    switch (kind) {
      case ExportKind::Midi: return pick_midi_save_path(*app.file_chooser, name);
      case ExportKind::TabPdf: return pick_pdf_save_path(*app.file_chooser, name);
      case ExportKind::PlainText: return pick_text_save_path(*app.file_chooser, name);
      case ExportKind::BassStemWav: return pick_wav_save_path(*app.file_chooser, "Export Isolated Bass WAV", name);
      case ExportKind::NoBassBackingWav:
        return pick_wav_save_path(*app.file_chooser, "Export No-Bass Backing WAV", name);
    }
    // Reached for a kind outside the enumerators; it then counts as a cancel.
    return FileChoice(std::nullopt);
  }();
  const std::optional<std::filesystem::path> path = chosen_or_toast(app, std::move(choice));
  // Up to here no job id is taken and no job is recorded, so a cancel leaves nothing to clear up.
  if (!path) return;
  service::jobs::Export job;
  // The two WAV kinds carry audio from the playback session. For the other kinds, or without a
  // session, the stem stays unset.
  if (app.playback_session) {
    if (kind == ExportKind::BassStemWav) job.stem = app.playback_session->bass;
    if (kind == ExportKind::NoBassBackingWav) job.stem = app.playback_session->accompaniment;
  }
  job.target_path = *path;
  job.document = domain::build_export_document(app.document);
  job.kind = kind;
  job.grid = app.document.quantize_grid;
  job.job = plain_job_id(app);
  start_current_job(app, job.job, std::nullopt, 0.3f, shell_text(app, "deck.export") + "…");
  submit_job(app, std::move(job));
}

// --- new session and demo ----------------------------------------------------------------

void new_session(EditorApp& app) {
  // The id is not used. The call is made for its other effect, replacing a job that may still be
  // running, before the session it belongs to goes away.
  next_job_id(app, true);
  halt_playback(app);
  app.document = domain::new_session_document(app.settings.chord_display == ChordDisplay::Degree,
                                              app.settings.follow_playhead);
  infra::replace_playback_session(app.playback_session, std::nullopt);
  // save_project looks at the bundle source first, so one left behind would put the old recording
  // into the new session's project.
  app.bundle_source.reset();
  reset_edit_state(app);
  app.ui_state.startup_open = false;
}

void load_demo_groove(EditorApp& app) {
  halt_playback(app);
  app.ui_state.startup_open = false;
  // Without a worker the demo is built right here on the UI thread; otherwise a job does it and
  // the present document stays until then.
  if (!app.worker) {
    install_demo_groove(app);
    push_toast(app, shell_text(app, "toast.demo_loaded"), ToastLevel::Info);
    return;
  }
  const service::JobId id = next_job_id(app, true);
  start_current_job(app, id, std::nullopt, 0.2f, shell_text(app, "job.preparing_demo"));
  // The display settings travel with the job as values, so the worker has no need to read the
  // application's settings.
  submit_job(app, service::jobs::LoadBuiltinGroove{id, static_cast<std::uint8_t>(app.settings.chord_display),
                                                   app.settings.follow_playhead});
}

// Takes the demo in at once, replacing any running job. No question about unsaved edits is asked
// here; that is the caller's part.
void install_demo_groove(EditorApp& app) {
  next_job_id(app, true);
  halt_playback(app);
  domain::SessionDocument doc = infra::build_demo_groove_document();
  doc.show_degrees = app.settings.chord_display == ChordDisplay::Degree;
  doc.follow_playhead = app.settings.follow_playhead;
  // The playback session is built from `doc`, so this must come before the next line moves `doc`
  // away.
  infra::replace_playback_session(app.playback_session, infra::demo_groove_playback_session(doc));
  app.document = std::move(doc);
  app.bundle_source.reset();
  reset_edit_state(app);
  app.ui_state.startup_open = false;
}

// --- analysis ---------------------------------------------------------------------------

void start_analysis(EditorApp& app) {
  // Starts a transcription of the current recording. Nothing in the document changes here; its
  // present values are stashed with the job record and the work goes to the worker.
  if (app.current_job.running()) return;
  const domain::SessionDocument& doc = app.document;
  std::optional<pcm::SharedAudio> source;
  // The mix already in memory is preferred to reading the file again. The source path alone is
  // enough when there is no playback session.
  if (app.playback_session) source = app.playback_session->mix;
  if (!source && !doc.source_path) {
    push_toast(app, shell_text(app, "startup.open_audio_desc"), ToastLevel::Warning);
    return;
  }
  const service::JobId id = plain_job_id(app);
  cancel::CancellationToken token = cancel::new_cancel_token();
  // The token is copied into the job record here and moved into the job further down, so both
  // sides hold it.
  start_current_job(app, id, token, 0.04f, shell_text(app, "job.starting_analysis"));
  service::jobs::Transcribe job;
  job.source = std::move(source);
  // The path is filled in even when the audio comes from memory: the source path first, then the
  // source name, and "session.wav" when the document has neither.
  job.source_path = doc.source_path.value_or(std::filesystem::path(doc.source_name.value_or("session.wav")));
  job.settings.tuning_key = std::string(domain::tuning_key(doc.tuning));
  job.settings.separate = app.settings.auto_separate_bass;
  // The overview on screen stays; the worker builds one only when there is none.
  job.settings.build_waveform = doc.waveform.empty();
  job.cancel = std::move(token);
  job.job = id;
  job.language = worker_locale(app.settings.locale);
  // Stems are handed over as a pair; when either is missing, neither is.
  if (app.playback_session && app.playback_session->bass && app.playback_session->accompaniment) {
    job.kept_bass = app.playback_session->bass;
    job.kept_accompaniment = app.playback_session->accompaniment;
  }
  // Set after start_current_job, which empties the stash, and before the job is submitted. It
  // holds the values as they were before the transcription.
  app.current_job.stash = TranscriptionStash{.tempo_bpm = doc.tempo_bpm,
                                             .bar_origin_ms = doc.bar_origin_ms,
                                             .beat_grid_ms = doc.beat_grid_ms,
                                             .chord_regions = doc.chord_regions,
                                             .key_signature = doc.key_signature,
                                             .stems_available = doc.stems_available,
                                             .dirty = doc.dirty,
                                             .playback_session = app.playback_session};
  submit_job(app, std::move(job));
}

// --- quantize ---------------------------------------------------------------------------

void quantize_notes(EditorApp& app) {
  domain::SessionDocument& doc = app.document;
  if (doc.notes.empty()) return;
  // Recorded directly: an ordinary snapshot would clear the stash.
  domain::push_undo_entry(app.history, "Quantize notes", doc.notes, app.selection, doc.tuning);
  // Both flags are set by hand because push_undo_snapshot, which otherwise sets them, is bypassed.
  app.notes_changed = true;
  app.notes_edited = true;
  // Filled by the first quantize and kept by later ones. All notes go in, not just the selected
  // ones, so a later quantize with another selection finds its timings too.
  if (!app.quantize_stash) {
    std::vector<QuantizeStashEntry> stash;
    stash.reserve(doc.notes.size());
    for (const domain::Note& n : doc.notes) stash.push_back({n.id, n.start_ms, n.end_ms});
    app.quantize_stash = std::move(stash);
  }
  // Keeps the timing as it was on entry, for the count below. The stash will not do for that,
  // since it may be several quantizes old.
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>, std::less<>> before;
  for (const domain::Note& n : doc.notes) before.emplace(n.id, std::pair{n.start_ms, n.end_ms});
  // Targets go back to their stashed timing before they are rounded. A note stashed at 130 ms and
  // since moved to 0 by a coarse grid is rounded from 130 again on a finer one, not from 0.
  const std::vector<domain::Note> rebuilt = restore_quantize_stash(*app.quantize_stash, doc.notes, app.selection);
  const std::uint64_t length = domain::session_length_ms(doc);
  doc.notes = domain::quantize_note_timings(rebuilt, app.selection, doc.quantize_grid, domain::document_bar_grid(doc),
                                            length);
  doc.dirty = true;
  std::size_t changed = 0;
  for (const domain::Note& n : doc.notes) {
    const auto it = before.find(n.id);
    // Start and end are compared as a pair, so a note whose end alone moved counts as well.
    // Running the same quantize twice gives 0 the second time and the "already aligned" text,
    // though the undo entry is still made.
    if (it == before.end() || it->second != std::pair{n.start_ms, n.end_ms}) ++changed;
  }
  const std::string_view grid = grid_label(doc.quantize_grid);
  std::string text = shell_text(app, changed > 0 ? "toast.quantized" : "toast.already_aligned");
  text = tessel::fill_placeholder(tessel::fill_placeholder(text, "count", fmt::format("{}", changed)), "grid", grid);
  push_toast(app, std::move(text), ToastLevel::Success);
}

std::vector<domain::Note> restore_quantize_stash(const std::vector<QuantizeStashEntry>& stash,
                                                 const std::vector<domain::Note>& notes,
                                                 const domain::NoteSelection& selection) {
  // The keys are views into the ids held by `stash`, which outlives the map.
  std::map<std::string_view, const QuantizeStashEntry*, std::less<>> by_id;
  for (const QuantizeStashEntry& e : stash) by_id.emplace(e.note_id, &e);
  std::vector<domain::Note> out = notes;
  for (domain::Note& n : out) {
    if (!selection.empty() && !selection.contains(n.id)) continue;
    // A note without a stash entry keeps its present timing. Should an id occur twice in the
    // stash, the first entry is used, since emplace does not overwrite.
    if (const auto it = by_id.find(n.id); it != by_id.end()) {
      n.start_ms = it->second->start_ms;
      n.end_ms = it->second->end_ms;
    }
  }
  return out;
}

// --- playback -----------------------------------------------------------------------------

void halt_playback(EditorApp& app) {
  // Position and the other status fields of the document are kept; just the playing flag is
  // cleared.
  infra::stop_playback(app.playback);
  app.document.transport_status.playing = static_cast<std::uint8_t>(playback::PlayingState::Stopped);
}

// Without a playback session nothing happens and no toast is shown, even when failures are to be
// reported.
void restart_playback(EditorApp& app, bool report_failure) {
  if (!app.playback_session) return;
  auto status = infra::start_playback(app.playback, *app.playback_session, app.document);
  if (status) {
    app.document.transport_status = *status;
    return;
  }
  app.document.transport_status.playing = static_cast<std::uint8_t>(playback::PlayingState::Stopped);
  if (report_failure) push_toast(app, std::move(status.error()), ToastLevel::Error);
}

std::optional<playback::PlaybackStatus> current_playback_status(EditorApp& app) {
  return infra::playback_status(app.playback, app.document);
}

// --- dialogs ------------------------------------------------------------------------------

std::optional<std::filesystem::path> pick_audio_file(EditorApp& app) {
  // The inner call picks the overload that takes the chooser, not this one. The application's
  // chooser must be set by then, since it is dereferenced.
  return chosen_or_toast(app, pick_audio_file(*app.file_chooser));
}

std::optional<std::filesystem::path> pick_project_file(EditorApp& app) {
  return chosen_or_toast(app, pick_project_file(*app.file_chooser));
}

std::optional<std::filesystem::path> pick_project_save_path(EditorApp& app, std::string_view default_name) {
  return chosen_or_toast(app, pick_project_save_path(*app.file_chooser, default_name));
}

}  // namespace mln::app
