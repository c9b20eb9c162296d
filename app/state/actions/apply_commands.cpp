// The dispatcher.
//
// Sections: helpers · shell and question answers · document · transport ·
// mixer · audition, view and settings · the dispatch.

#include "app/state/actions/apply_commands.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/state/document_commands.hpp"
#include "app/state/edit_actions.hpp"
#include "app/state/editor_app.hpp"
#include "app/state/settings_link.hpp"
#include "app/state/text_catalog.hpp"
#include "app/state/toasts.hpp"
#include "app/state/view_span.hpp"
#include "app/state/worker_events.hpp"
#include "core/base/clamp_or.hpp"
#include "core/base/saturating_add.hpp"
#include "core/base/saturating_sub.hpp"
#include "engine/infra/audition_worker.hpp"
#include "engine/infra/playback_controller.hpp"
#include "engine/infra/playback_session.hpp"

namespace mln::app {
namespace {

// --- helpers -----------------------------------------------------------------

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
// Lets Overloaded{...} deduce its base classes from the lambdas passed to it, whose types have no
// names to write out.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

std::uint64_t length_ms(const EditorApp& app) { return domain::session_length_ms(app.document); }

std::uint64_t position_ms(const EditorApp& app) { return app.document.transport_status.position_ms; }

// Changes only the document's status; the output is neither started nor stopped here, so callers
// deal with the controller themselves.
void set_playing(EditorApp& app, bool playing) {
  app.document.transport_status.playing =
      static_cast<std::uint8_t>(playing ? playback::PlayingState::Playing : playback::PlayingState::Stopped);
}

// After a transport or mixer change: a session with content becomes
// unsaved, and the running output hears the new values.
void transport_tail(EditorApp& app) {
  // An empty session is not marked, so moving a fader before anything is loaded does not by itself
  // make Quit ask about unsaved changes.
  if (has_source_audio(app.document) || !app.document.notes.empty()) app.document.dirty = true;
  // Takes its values from the document, so callers finish their writes to it before they call
  // transport_tail.
  infra::apply_playback_settings(app.playback, app.document);
}

domain::StemMixState* strip(EditorApp& app, MixerStrip which) {
  switch (which) {
    case MixerStrip::Bass: return &app.document.bass_strip;
    case MixerStrip::Backing: return &app.document.backing_strip;
    case MixerStrip::Synth: return &app.document.synth_strip;
  }
  // Reached when the enum holds a number other than 0, 1 or 2. Callers test for null and then skip
  // transport_tail too, so the document is not marked unsaved.
  return nullptr;
}

// --- shell and question answers ------------------------------------------------

void quit(EditorApp& app) {
  if (app.document.dirty) app.ui_state.pending_confirm = ConfirmKind::QuitApp;
  else app.close_allowed = true;
}

void confirm_open_pending(EditorApp& app) {
  app.ui_state.pending_confirm = ConfirmKind::None;
  // Emptying the stored path before the open keeps a second confirmation from opening the file
  // again. The open goes straight to open_path, not through request_open_path as in open_chosen,
  // because the question has been answered.
  std::optional<std::filesystem::path> path = std::exchange(app.ui_state.pending_open_path, std::nullopt);
  if (path) open_path(app, *path);
}

// --- document ----------------------------------------------------------------------

void open_chosen(EditorApp& app, const std::optional<std::filesystem::path>& path) {
  // No path means the dialog gave none; the startup screen then stays as it was.
  if (!path) return;
  app.ui_state.startup_open = false;
  request_open_path(app, *path);
}

void save_project_as(EditorApp& app) {
  const std::string name = session_file_stem(app.document.title) + ".mlnproj";
  if (auto path = pick_project_save_path(app, name)) save_project(app, *path);
}

// Notes edited since the last transcription, load or save are not thrown
// away unasked.
void request_analysis(EditorApp& app) {
  if (app.current_job.running()) return;
  // Both tests count: when the edits have removed every note there is nothing left to lose, so the
  // analysis starts without a question.
  if (app.notes_edited && !app.document.notes.empty()) {
    app.ui_state.pending_confirm = ConfirmKind::ReplaceEdits;
    return;
  }
  start_analysis(app);
}

void cancel_job(EditorApp& app) {
  // Only a request: current_job is left in place here, so the job is not treated as finished by
  // this call.
  if (app.current_job.running() && app.current_job.token) app.current_job.token->request_cancel();
}

// --- transport -------------------------------------------------------------------------

void toggle_play(EditorApp& app) {
  // Tested before anything else so that a second press takes the wait back and ends there, and
  // does not go on to ask for the track again.
  if (waiting_for_synth_track(app)) {
    app.current_job = CurrentJob{};  // pressed again: no longer waits
    return;
  }
  if (is_playing(app.document)) {
    // Without a status from the controller the document is still marked stopped, so the button
    // does not stay in the playing state after a failed pause.
    if (auto status = infra::pause_playback(app.playback, app.document)) app.document.transport_status = *status;
    else set_playing(app, false);
    return;
  }
  // A missing or stale synth track is rendered in the background; Play waits
  // for it when it is to be heard. (A session without a synth track yet is an
  // opened project's: what is there plays, and the render restarts playback
  // when it arrives.)
  // (A pending render whose stretch from the playhead already plays is of these notes.)
  const bool stale = app.notes_changed || (app.synth_job && !app.synth_head_in && app.playback_session &&
                                           app.playback_session->synth);
  // Notes without a session have nothing to play until a synth track is rendered, so Play can only
  // wait for one. If the wait cannot be set up, the press ends here: through busy_guard while a
  // job runs, with an error toast otherwise.
  if (!app.playback_session && !app.document.notes.empty()) {
    if (wait_for_synth_track(app)) return;
    if (app.current_job.running()) {
      (void)busy_guard(app);
    } else {
      push_toast(app, shell_text(app, "toast.worker_unavailable"), ToastLevel::Error);
    }
    return;
  }
  // Waits only if the synth track would be heard. With its effective gain at 0 a stale track makes
  // no difference, and what is loaded plays at once. The wait is the last operand because calling
  // it has effects; if it returns false, playback goes on with the session as it is.
  if (app.playback_session && stale && domain::effective_track_gains(app.document).synth > 0.0f &&
      wait_for_synth_track(app)) {
    return;
  }
  // Only a document without notes gets here without a session, since the earlier branch returned
  // for the others.
  if (!app.playback_session) {
    push_toast(app, shell_text(app, "toast.nothing_to_play"), ToastLevel::Info);
    return;
  }
  const infra::PlaybackSession session = *app.playback_session;  // shares the buffers
  auto status = infra::start_playback(app.playback, session, app.document);
  if (status) app.document.transport_status = *status;
  else push_toast(app, std::move(status.error()), ToastLevel::Error);
}

void stop(EditorApp& app) {
  // Play no longer waits for a synth track; the track still arrives.
  if (waiting_for_synth_track(app)) app.current_job = CurrentJob{};
  // The controller is not given the document, so the playing state and the position are set by
  // hand afterwards.
  infra::stop_playback(app.playback);
  set_playing(app, false);
  app.document.transport_status.position_ms = 0;
}

void seek(EditorApp& app, std::uint64_t ms) {
  // The whole status is replaced by the one the controller returns, not just the position. A
  // target past the end becomes the session's length.
  app.document.transport_status = infra::seek_playback(app.playback, std::min(ms, length_ms(app)), app.document);
}

void toggle_loop(EditorApp& app) {
  auto& loop = app.document.loop_region;
  if (loop) {
    loop->enabled = !loop->enabled;
  } else {
    const std::uint64_t total = length_ms(app);
    // Keeps at least a second for the loop where the session has one: with a total of 10000 and
    // the playhead at 9700, the start is 9000 and the end 10000. In a session under 1000 ms the
    // subtraction stops at 0 and the loop covers it all.
    const std::uint64_t start = std::min(saturating_sub(total, 1000), position_ms(app));
    loop = domain::LoopRegion{start, std::min(saturating_add(start, 4000), total), true};
  }
  transport_tail(app);
}

void set_loop(EditorApp& app, std::uint64_t a, std::uint64_t b) {
  const std::uint64_t lo = std::min(a, b);
  // Widens a very short drag before the session's length limits it: 5040 and 5000 give lo 5000 and
  // hi 5150, given a session at least that long.
  const std::uint64_t hi = std::min(std::max(std::max(a, b), saturating_add(lo, 150)), length_ms(app));
  app.document.loop_region = domain::LoopRegion{lo, hi, true};
  transport_tail(app);
}

void set_loop_start(EditorApp& app) {
  const std::uint64_t total = length_ms(app);
  const auto& current = app.document.loop_region;
  const std::uint64_t start = std::min(saturating_sub(total, 200), position_ms(app));
  std::uint64_t end = current ? current->end_ms : 0;
  // An old end is kept only if it lies more than 150 ms after the new start. With the start at
  // 12000 and an old end of 12100, the end moves to 16000, or to the session's end if that comes
  // first.
  if (!current || end <= saturating_add(start, 150)) end = std::min(saturating_add(start, 4000), total);
  app.document.loop_region = domain::LoopRegion{start, end, true};
  transport_tail(app);
}

void set_loop_end(EditorApp& app) {
  const std::uint64_t total = length_ms(app);
  const auto& current = app.document.loop_region;
  const std::uint64_t end = std::min(std::max<std::uint64_t>(position_ms(app), 200), total);
  std::uint64_t start = current ? current->start_ms : 0;
  // The mirror of set_loop_start: with the end at 10000 and an old start of 9900, the start moves
  // back to 6000. With the playhead at 50 and no loop, the end is 200 and the saturating
  // subtraction gives a start of 0.
  if (!current || saturating_add(start, 150) >= end) start = saturating_sub(end, 4000);
  app.document.loop_region = domain::LoopRegion{start, end, true};
  transport_tail(app);
}

void set_speed(EditorApp& app, double speed) {
  // The value is kept twice, in the document and in its transport status. The status copies the
  // limited value, not the argument, so the two agree; set_pitch and set_master_gain follow the
  // same pattern.
  app.document.speed = clamp_or(speed, 0.5, 1.5, 1.0);
  app.document.transport_status.speed = app.document.speed;
  transport_tail(app);
}

void set_pitch(EditorApp& app, float semitones) {
  app.document.pitch_shift = clamp_or(semitones, -6.0f, 6.0f, 0.0f);
  app.document.transport_status.pitch_shift = app.document.pitch_shift;
  transport_tail(app);
}

void reset_speed_pitch(EditorApp& app) {
  // Written out here and not done through set_speed and set_pitch, so the output gets both values
  // in one update.
  app.document.speed = 1.0;
  app.document.pitch_shift = 0.0f;
  app.document.transport_status.speed = 1.0;
  app.document.transport_status.pitch_shift = 0.0f;
  transport_tail(app);
}

// --- mixer -----------------------------------------------------------------------------

void set_strip_gain(EditorApp& app, MixerStrip index, float gain) {
  if (auto* s = strip(app, index)) {
    s->volume = clamp_or(gain, 0.0f, 2.0f, 1.0f);
    transport_tail(app);
  }
}

void toggle_mute(EditorApp& app, MixerStrip index) {
  if (auto* s = strip(app, index)) {
    s->muted = !s->muted;
    if (s->muted) s->soloed = false;
    transport_tail(app);
  }
}

void toggle_solo(EditorApp& app, MixerStrip index) {
  if (auto* s = strip(app, index)) {
    s->soloed = !s->soloed;
    if (s->soloed) s->muted = false;
    transport_tail(app);
  }
}

void set_master_gain(EditorApp& app, float gain) {
  app.document.master_gain = clamp_or(gain, 0.0f, 2.0f, 1.0f);
  app.document.transport_status.master_gain = app.document.master_gain;
  transport_tail(app);
}

void set_monitor_mode(EditorApp& app, std::uint8_t preset) {
  if (preset > 4) return;
  auto& d = app.document;
  // Clearing all the flags first makes a preset independent of what was set before: going from 3
  // to 0 drops the bass solo and leaves only the synth muted. Volumes are not touched.
  for (auto* s : {&d.bass_strip, &d.backing_strip, &d.synth_strip}) s->muted = s->soloed = false;
  switch (preset) {
    case 0: d.synth_strip.muted = true; break;
    case 1: d.bass_strip.muted = d.synth_strip.muted = true; break;
    case 2: d.bass_strip.muted = true; break;
    case 3: d.bass_strip.soloed = true; d.backing_strip.muted = d.synth_strip.muted = true; break;
    case 4: d.synth_strip.soloed = true; d.bass_strip.muted = d.backing_strip.muted = true; break;
    default: break;
  }
  transport_tail(app);
}

// --- audition, view and settings --------------------------------------------------------

void audition_note(EditorApp& app, const actions::AuditionNote& a) {
  if (!app.settings.audition_on_edit) return;
  // The sound has a fixed length, since the record carries no duration.
  infra::request_note_audition(app.audition, a.pitch, a.velocity, a.technique, infra::audition_note_ms);
}

void scroll_to(EditorApp& app, std::uint64_t ms) {
  // At least one second, so an empty session still gives view_span_ms a total above zero.
  const std::uint64_t total = std::max<std::uint64_t>(length_ms(app), 1000);
  const std::uint64_t s = std::min(ms, total);
  auto& d = app.document;
  if (is_playing(d) && d.follow_playhead) {
    // The playhead counts as visible from the new left edge to one span after it. With s at 20000
    // and a span of 5000, a playhead at 22000 keeps following on, while one at 26000 turns it off.
    const std::uint64_t span = view_span_ms(total, d.zoom);
    const std::uint64_t p = d.transport_status.position_ms;
    // Scrolling away from the playhead stops following it.
    if (p < s || p > saturating_add(s, span)) d.follow_playhead = false;
  }
  d.scroll_ms = s;
}

void set_language(EditorApp& app, Language locale) {
  if (static_cast<std::uint8_t>(locale) >= tessel::language_count) return;
  app.settings.locale = locale;
  save_app_settings(app);
}

void set_chord_display(EditorApp& app, ChordDisplay display) {
  if (display != ChordDisplay::Absolute && display != ChordDisplay::Degree) return;
  app.document.show_degrees = display == ChordDisplay::Degree;
  save_app_settings(app);
}

}  // namespace

// --- the dispatch --------------------------------------------------------------------------

void apply_action(EditorApp& app, const AppAction& action) {
  using namespace actions;
  // Overload resolution picks the handler from the record's type. Named handlers take the
  // unwrapped record, while the note-edit branch passes on the whole variant, which
  // apply_edit_action takes apart itself.
  std::visit(
      Overloaded{
          [&](const DismissStartup&) { app.ui_state.startup_open = false; },
          [&](const NewSession&) {
            if (app.document.dirty) app.ui_state.pending_confirm = ConfirmKind::NewEmptySession;
            else new_session(app);
          },
          [&](const LoadDemoGroove&) {
            if (app.document.dirty) app.ui_state.pending_confirm = ConfirmKind::DemoGroove;
            else load_demo_groove(app);
          },
          [&](const OpenAudioDialog&) { open_chosen(app, pick_audio_file(app)); },
          [&](const OpenAudioPath& a) { open_chosen(app, a.path); },
          [&](const OpenProjectDialog&) { open_chosen(app, pick_project_file(app)); },
          [&](const OpenProjectPath& a) { open_chosen(app, a.path); },
          [&](const SaveProject&) {
            // A document that has no path yet is saved through the dialog, as with SaveProjectAs.
            if (app.document.project_path) save_project(app, *app.document.project_path);
            else save_project_as(app);
          },
          [&](const SaveProjectAs&) { save_project_as(app); },
          [&](const Export& a) { export_with_dialog(app, a.kind); },
          [&](const Quit&) { quit(app); },
          [&](const ConfirmQuit&) {
            app.ui_state.pending_confirm = ConfirmKind::None;
            app.close_allowed = true;
          },
          [&](const ConfirmDemoGroove&) {
            app.ui_state.pending_confirm = ConfirmKind::None;
            load_demo_groove(app);
          },
          [&](const ConfirmNewSession&) {
            app.ui_state.pending_confirm = ConfirmKind::None;
            new_session(app);
          },
          [&](const ConfirmOpenPending&) { confirm_open_pending(app); },
          [&](const CancelConfirm&) {
            // The waiting path goes too, whichever question was open, so a later
            // ConfirmOpenPending cannot open a file the user turned down.
            app.ui_state.pending_open_path.reset();
            app.ui_state.pending_confirm = ConfirmKind::None;
          },
          [&](const TogglePlay&) { toggle_play(app); },
          [&](const Stop&) { stop(app); },
          [&](const Seek& a) { seek(app, a.position_ms); },
          [&](const ToggleLoop&) { toggle_loop(app); },
          [&](const SetLoop& a) { set_loop(app, a.a_ms, a.b_ms); },
          [&](const SetLoopStart&) { set_loop_start(app); },
          [&](const SetLoopEnd&) { set_loop_end(app); },
          [&](const ClearLoop&) {
            app.document.loop_region.reset();
            transport_tail(app);
          },
          [&](const SetSpeed& a) { set_speed(app, a.speed); },
          [&](const SetPitch& a) { set_pitch(app, a.semitones); },
          [&](const ResetSpeedPitch&) { reset_speed_pitch(app); },
          [&](const SetStripGain& a) { set_strip_gain(app, a.strip, a.gain); },
          [&](const ToggleMute& a) { toggle_mute(app, a.strip); },
          [&](const ToggleSolo& a) { toggle_solo(app, a.strip); },
          [&](const SetMasterGain& a) { set_master_gain(app, a.gain); },
          [&](const SetMonitorMode& a) { set_monitor_mode(app, a.preset); },
          [&](const StartAnalysis&) { request_analysis(app); },
          [&](const ConfirmTranscribe&) {
            app.ui_state.pending_confirm = ConfirmKind::None;
            // Calls start_analysis directly: request_analysis would see the notes still marked as
            // edited and raise the same question again.
            start_analysis(app);
          },
          [&](const CancelJob&) { cancel_job(app); },
          [&](const AuditionNote& a) { audition_note(app, a); },
          [&](const ToggleAuditionOnEdit&) {
            app.settings.audition_on_edit = !app.settings.audition_on_edit;
            save_app_settings(app);
          },
          [&](const ToggleAutoSeparate&) {
            app.settings.auto_separate_bass = !app.settings.auto_separate_bass;
            save_app_settings(app);
          },
          [&](const SetZoom& a) { app.document.zoom = clamp_or(a.zoom, 1.0f, 48.0f, 1.0f); },
          [&](const ScrollTo& a) { scroll_to(app, a.position_ms); },
          [&](const FitTimeline&) {
            app.document.zoom = 1.0f;
            app.document.scroll_ms = 0;
          },
          [&](const ToggleFollowPlayhead&) {
            app.document.follow_playhead = !app.document.follow_playhead;
            save_app_settings(app);
          },
          [&](const SetChordDisplay& a) { set_chord_display(app, a.display); },
          [&](const SetAppearance& a) {
            // Only records the choice and flags it as changed; the theme itself is not switched in
            // this handler.
            app.theme_setting = a.setting;
            app.theme_dirty = true;
            save_app_settings(app);
          },
          [&](const SetLanguage& a) { set_language(app, a.locale); },
          [&](const ShowSettings& a) { app.ui_state.settings_open = a.open; },
          [&](const ShowAbout& a) { app.ui_state.about_open = a.open; },
          [&](const ShowExport& a) { app.ui_state.export_open = a.open; },
          [&](const ShowShortcuts& a) { app.ui_state.shortcuts_open = a.open; },
          [&](const DismissToast& a) { dismiss_toast(app, a.id); },
          // A command without its own line above fails to build here.
          [&](const NoteEditAction auto&) { apply_edit_action(app, action); },
      },
      action);
}

void apply_commands(EditorApp& app, std::span<const AppAction> list) {
  // Each action sees what the earlier ones in the list have changed. Two ToggleLoop records on a
  // session without a loop first create an enabled region and then disable it. An empty list does
  // nothing.
  for (const AppAction& action : list) apply_action(app, action);
}

}  // namespace mln::app
