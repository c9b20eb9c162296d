// Index: job ids and submission · one handler per event · the background
// synth render.

#include "app/state/worker_events.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/state/document_commands.hpp"
#include "app/state/editor_app.hpp"
#include "app/state/status_line.hpp"
#include "app/state/text_catalog.hpp"
#include "app/state/toasts.hpp"
#include "app/state/worker_error_text.hpp"
#include "core/base/utf8_text.hpp"
#include "engine/domain/session_conversion.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/infra/playback_controller.hpp"
#include "engine/infra/synth_track.hpp"

namespace mln::app {
namespace {

using namespace service::events;

void finish_job(EditorApp& app) { app.current_job = CurrentJob{}; }

// A transcription without a result leaves the session as it was before it
// started; what arrived on the way was only shown.
void restore_before_transcription(EditorApp& app) {
  if (!app.current_job.stash) return;
  TranscriptionStash stash = std::move(*app.current_job.stash);
  app.current_job.stash.reset();
  domain::SessionDocument& doc = app.document;
  doc.tempo_bpm = stash.tempo_bpm;
  doc.bar_origin_ms = stash.bar_origin_ms;
  doc.beat_grid_ms = std::move(stash.beat_grid_ms);
  doc.chord_regions = std::move(stash.chord_regions);
  doc.key_signature = std::move(stash.key_signature);
  doc.stems_available = stash.stems_available;
  doc.dirty = stash.dirty;
  infra::replace_playback_session(app.playback_session, std::move(stash.playback_session));
  if (stash.stems_replaced && is_playing(doc)) {
    const std::uint64_t position = doc.transport_status.position_ms;
    halt_playback(app);
    doc.transport_status.position_ms = position;
    restart_playback(app, /*report_failure=*/false);
  }
}

// Every render of the synth track: the current notes over the session's
// length, at the loudness of the bass stem or the recording (by the gain
// the session's synth was levelled by, once it has one), the stretch from
// the playhead first. Submitted, it is the pending render.
bool submit_synth_render(EditorApp& app) {
  if (!app.worker) return false;
  const service::JobId id{app.job_generation, app.job_serial};
  app.job_serial += 1;
  service::jobs::RenderSynthTrack job{
      .notes = app.document.notes,
      .job = id,
      .duration_ms = domain::session_length_ms(app.document),
      .level_reference = app.playback_session ? infra::synth_level_reference(*app.playback_session) : std::nullopt,
      .from_ms = infra::playback_start_position(app.document),
      .level_gain = app.playback_session ? app.playback_session->synth_gain : std::nullopt,
  };
  cancel::CancellationToken token = job.cancel;
  if (!app.worker->submit(std::move(job))) return false;
  // The render it replaces would only hold the worker up.
  (void)app.synth_cancel.request_cancel();
  app.synth_cancel = std::move(token);
  app.synth_job = id;
  app.synth_head_in = false;
  app.notes_changed = false;
  return true;
}

// The synth track of an opened project, rendered once its document shows; a
// refused submission leaves it to Play.
void render_opened_synth(EditorApp& app) {
  if (!app.document.notes.empty()) (void)submit_synth_render(app);
}

std::string file_name_text(const std::filesystem::path& path, std::string_view fallback) {
  const std::string name = path.filename().string();
  return name.empty() ? std::string(fallback) : utf8_lossy(name);
}

std::string_view export_label(service::ExportKind kind) {
  switch (kind) {
    case service::ExportKind::Midi: return "MIDI";
    case service::ExportKind::TabPdf: return "PDF Bass Tab";
    case service::ExportKind::PlainText: return "Plain Text";
    case service::ExportKind::BassStemWav: return "Bass Stem WAV";
    case service::ExportKind::NoBassBackingWav: return "No-Bass Backing WAV";
  }
  return "file";
}

bool both_stems(const infra::PlaybackSession& session) {
  return session.bass.has_value() && session.accompaniment.has_value();
}

// The tuning that plays down to `pitch` with the least change: the same
// number of strings first, then the highest lowest string.
std::optional<domain::Tuning> tuning_reaching(domain::Tuning current, std::int32_t pitch) {
  std::optional<domain::Tuning> best;
  auto lowest = [](domain::Tuning t) { return domain::tuning_pitch_range(t).lowest; };
  for (const domain::Tuning t : {domain::Tuning::Standard, domain::Tuning::DropD, domain::Tuning::FiveString}) {
    if (t == current || lowest(t) > pitch) continue;
    if (!best) {
      best = t;
      continue;
    }
    const bool same = domain::string_count(t) == domain::string_count(current);
    const bool best_same = domain::string_count(*best) == domain::string_count(current);
    if (same != best_same ? same : lowest(t) > lowest(*best)) best = t;
  }
  return best;
}

// The window waits for the render of the current notes, submitting it first
// when the pending one (if any) is of older notes.
bool begin_synth_wait(EditorApp& app) {
  if ((app.notes_changed || !app.synth_job) && !submit_synth_render(app)) return false;
  app.current_job = CurrentJob{
      .id = *app.synth_job,
      .progress = 0.0f,
      .label = shell_text(app, "job.rendering_synth"),
  };
  return true;
}

// --- one handler per event ----------------------------------------------------------------

void on_event(EditorApp& app, SynthRendered& e) {
  const bool waited = waiting_for_synth_track(app);
  // Stretches from the playhead come first: the whole track follows.
  if (e.whole) app.synth_job.reset();
  app.synth_head_in = !e.whole;
  if (waited) finish_job(app);
  if (app.notes_changed) {
    // An edit came in meanwhile; Play still waits, now for the edited notes,
    // and the rest of this render is of the old ones.
    (void)app.synth_cancel.request_cancel();
    app.synth_job.reset();
    app.synth_head_in = false;
    if (waited) (void)begin_synth_wait(app);
    return;
  }
  if (!app.playback_session) {
    // An opened project without audio: its synth track is all there is to play.
    if (app.document.notes.empty()) return;
    const std::string project = app.document.project_path ? path_text(*app.document.project_path) : std::string();
    app.playback_session = infra::playback_session_from_synth(fmt::format("tab-project:{}", project), std::move(e.audio));
    if (waited) restart_playback(app, /*report_failure=*/true);
    return;
  }
  app.synth_revision += 1;
  const std::string replaced = app.playback_session->id;
  infra::replace_synth_track(*app.playback_session, std::move(e.audio), app.synth_revision);
  app.playback_session->synth_gain = e.level_gain;
  // A stream of the session takes the new track as it plays: no new stream,
  // and the recording's conversion goes on undisturbed.
  const bool taken = infra::replace_live_synth(app.playback, replaced, *app.playback_session, app.document);
  if (waited) return restart_playback(app, /*report_failure=*/true);
  if (taken || !is_playing(app.document)) return;
  if (auto status = current_playback_status(app)) app.document.transport_status = *status;
  if (!is_playing(app.document)) return;
  restart_playback(app, /*report_failure=*/true);
}

void on_event(EditorApp& app, Progress& e) {
  app.current_job.progress = e.fraction;
  // The synth render's text is the shell's own, in the UI language.
  if (!waiting_for_synth_track(app)) app.current_job.label = std::move(e.message);
}

void on_event(EditorApp& app, BuiltinGrooveLoaded& e) {
  finish_job(app);
  halt_playback(app);
  app.document = std::move(e.document);
  infra::replace_playback_session(app.playback_session, std::move(e.session));
  app.bundle_source.reset();
  reset_edit_state(app);
  app.ui_state.startup_open = false;
  push_toast(app, shell_text(app, "toast.demo_loaded"), ToastLevel::Info);
}

void on_event(EditorApp& app, AudioDecoded& e) {
  finish_job(app);
  domain::SessionDocument doc;
  doc.title = std::move(e.title);
  doc.source_path = e.path;
  const std::string name = e.path.filename().native();
  if (!name.empty() && is_valid_utf8(name)) doc.source_name = name;
  doc.audio_metadata = std::move(e.metadata);
  doc.waveform = std::move(e.waveform_columns);
  doc.waveform_levels = std::move(e.waveform_levels);
  doc.bass_strip = {.volume = 1.0f, .muted = false, .soloed = false};
  doc.backing_strip = {.volume = 1.0f, .muted = false, .soloed = false};
  doc.synth_strip = {.volume = 1.0f, .muted = true, .soloed = false};
  doc.next_note_id = 1;
  doc.show_degrees = app.settings.chord_display == ChordDisplay::Degree;
  doc.follow_playhead = app.settings.follow_playhead;
  doc.transport_status.session_length_ms = domain::session_length_ms(doc);
  app.document = std::move(doc);
  infra::replace_playback_session(app.playback_session, std::move(e.session));
  app.bundle_source.reset();
  reset_edit_state(app);
  remember_recent_file(app, e.path);
  if (e.part_unreadable) push_toast(app, shell_text(app, "toast.part_unreadable"), ToastLevel::Warning);
  start_analysis(app);
}

void on_event(EditorApp& app, AnalysisReady& e) {
  domain::adopt_beat_grid(app.document, e.analysis.beat_times_s,
                          domain::bar_origin_from_grid(e.analysis.beat_times_s, app.document.notes),
                          e.analysis.tempo_bpm);
  app.document.chord_regions = std::move(e.analysis.chord_regions);
  app.document.key_signature = std::move(e.analysis.key_signature);
  // Tempo, chords and key were replaced: quitting must ask about them.
  app.document.dirty = true;
}

void on_event(EditorApp& app, StemsReady& e) {
  if (app.playback_session) {
    infra::install_separated_stems(*app.playback_session, std::move(e.bass), std::move(e.accompaniment));
    if (app.current_job.stash) app.current_job.stash->stems_replaced = true;
    app.document.stems_available = both_stems(*app.playback_session);
    // The stems replace what the session plays: quitting must ask.
    app.document.dirty = true;
    if (is_playing(app.document)) {
      const std::uint64_t position = app.document.transport_status.position_ms;
      halt_playback(app);
      app.document.transport_status.position_ms = position;
      restart_playback(app, /*report_failure=*/false);
    }
  }
  push_toast(app, shell_text(app, "toast.stems_ready"), ToastLevel::Info);
}

void on_event(EditorApp& app, TranscriptionDone& e) {
  finish_job(app);
  halt_playback(app);
  service::TranscriptionResult& r = e.result;
  domain::SessionDocument& doc = app.document;
  // Replacing notes is one undo step: Undo brings the old notes back.
  const bool had_notes = !doc.notes.empty();
  if (had_notes) {
    domain::push_undo_entry(app.history, "AI Transcribe", doc.notes, app.selection, doc.tuning);
  }
  doc.audio_metadata = std::move(r.metadata);
  if (!r.waveform_columns.empty()) {
    doc.waveform = std::move(r.waveform_columns);
    doc.waveform_levels = std::move(r.waveform_levels);
  }
  doc.chord_regions = std::move(r.harmony.chord_regions);
  doc.key_signature = std::move(r.harmony.key_signature);
  doc.notes = std::move(r.notes);
  domain::adopt_beat_grid(doc, r.harmony.beat_times_s, r.harmony.bar_origin_ms, r.harmony.tempo_bpm);
  std::optional<std::uint64_t> largest;
  for (const domain::Note& note : doc.notes) largest = domain::max_note_id_number(largest, note);
  doc.next_note_id = largest.value_or(0);
  doc.stems_available = both_stems(e.session);
  const std::uint64_t length = domain::session_length_ms(doc);
  doc.transport_status.session_length_ms = length;
  const float seconds = static_cast<float>(length) / 1000.0f;
  if (seconds > 24.0f && doc.zoom <= 1.05f) doc.zoom = std::clamp(seconds / 18.0f, 1.0f, 20.0f);
  doc.dirty = true;
  infra::replace_playback_session(app.playback_session, std::move(e.session));
  if (had_notes) {
    app.selection.clear();
    app.notes_changed = false;
    app.notes_edited = false;
    app.quantize_stash.reset();
  } else {
    reset_edit_state(app);
  }
  const std::size_t notes = doc.notes.size();
  const std::size_t chords = doc.chord_regions.size();
  if (r.separation_skipped == service::SeparationSkipped::ModelMissing) {
    // Notes from the whole mix are a lesser result: say so, and why.
    push_toast(app, unseparated_toast_text(notes, chords, app.settings.locale), ToastLevel::Warning);
  } else {
    const std::string done =
        tessel::fill_placeholder(shell_text(app, "toast.transcribed"), "notes", fmt::format("{}", notes));
    push_toast(app, tessel::fill_placeholder(done, "chords", fmt::format("{}", chords)), ToastLevel::Success);
  }
  // The tuning's range cut these away: say so, and which tuning keeps them.
  app.left_out.reset();
  if (r.notes_below_tuning > 0) {
    app.left_out = LeftOutNotes{.count = r.notes_below_tuning,
                                .lowest_open = domain::tuning_pitch_range(doc.tuning).lowest};
    push_toast(app,
               left_out_toast_text(*app.left_out, tuning_reaching(doc.tuning, r.note_below_to_keep), app.settings.locale),
               ToastLevel::Warning);
  }
}

void on_event(EditorApp& app, Cancelled&) {
  restore_before_transcription(app);
  finish_job(app);
  push_toast(app, shell_text(app, "toast.cancelled"), ToastLevel::Info);
}

void on_event(EditorApp& app, ExportDone& e) {
  finish_job(app);
  push_toast(app, fmt::format("Exported {}: {}", export_label(e.kind), file_name_text(e.path, "file")),
             ToastLevel::Success);
}

void on_event(EditorApp& app, ProjectSaved& e) {
  finish_job(app);
  app.document.project_path = e.bundle_path;
  app.bundle_source = std::move(e.source_asset);
  // Edits made while saving keep the session dirty.
  app.document.dirty = domain::session_to_project_document(app.document) != e.project_document;
  if (!app.document.dirty) app.notes_edited = false;
  remember_recent_file(app, e.bundle_path);
  push_toast(app, fmt::format("Saved {}", file_name_text(e.bundle_path, "project.mlnproj")), ToastLevel::Success);
}

void on_event(EditorApp& app, ProjectLoaded& e) {
  finish_job(app);
  app.document = std::move(e.document);
  infra::replace_playback_session(app.playback_session, std::move(e.session));
  app.bundle_source = std::move(e.source_asset);
  reset_edit_state(app);
  remember_recent_file(app, e.path);
  push_toast(app, fmt::format("Loaded {}", app.document.title), ToastLevel::Success);
  render_opened_synth(app);
}

void on_event(EditorApp& app, Failed& e) {
  restore_before_transcription(app);
  finish_job(app);
  push_toast(app, worker_error_text(e, worker_locale(app.settings.locale)), ToastLevel::Error);
}

bool wants(const EditorApp& app, const service::WorkerEvent& event) {
  const service::JobId id = service::worker_event_job(event);
  if (std::holds_alternative<SynthRendered>(event)) return app.synth_job && *app.synth_job == id;
  return app.current_job.running() && app.current_job.id == id;
}

// --- the background synth render ---------------------------------------------------------

void render_synth_in_background(EditorApp& app) {
  // A pending stretch from the playhead is short to wait for; a whole track
  // of the old notes behind a stretch that already plays is replaced.
  const bool pending_stretch = app.synth_job && !app.synth_head_in;
  if (!app.notes_changed || !is_playing(app.document) || pending_stretch || app.current_job.running() || !app.worker) {
    return;
  }
  // A refused render is tried again next frame.
  (void)submit_synth_render(app);
}

}  // namespace

bool wait_for_synth_track(EditorApp& app) {
  if (app.current_job.running()) return false;
  return begin_synth_wait(app);
}

bool waiting_for_synth_track(const EditorApp& app) {
  return app.synth_job && app.current_job.running() && app.current_job.id == *app.synth_job;
}

service::JobId next_job_id(EditorApp& app, bool replace) {
  if (replace) {
    (void)app.synth_cancel.request_cancel();
    app.synth_job.reset();
    CurrentJob old = std::exchange(app.current_job, CurrentJob{});
    if (old.running() && old.token) old.token->request_cancel();
    app.job_generation += 1;
  }
  const service::JobId id{app.job_generation, app.job_serial};
  app.job_serial += 1;
  return id;
}

bool submit_job(EditorApp& app, service::WorkerJob job) {
  std::string error;
  if (!app.worker) {
    error = shell_text(app, "toast.worker_unavailable");
  } else if (auto sent = app.worker->submit(std::move(job)); !sent) {
    error = sent.error().text;
  } else {
    return true;
  }
  app.current_job = CurrentJob{};
  push_toast(app, std::move(error), ToastLevel::Error);
  return false;
}

void pump_worker_events(EditorApp& app) {
  expire_toasts(app);
  std::vector<service::WorkerEvent> events;
  if (app.worker) {
    while (auto event = app.worker->take_event()) events.push_back(std::move(*event));
  }
  for (service::WorkerEvent& event : events) {
    if (!wants(app, event)) continue;  // a replaced or finished job's
    std::visit([&](auto& e) { on_event(app, e); }, event);
  }
  render_synth_in_background(app);
}

}  // namespace mln::app
