// Construction of the application object, its logic step and its exit.
// The UI step, which draws the views, lives beside the window.
//
// Sections: construction · the logic step.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fmt/format.h>

#include "app/state/document_commands.hpp"
#include "app/state/editor_app.hpp"
#include "app/state/settings_link.hpp"
#include "app/state/status_line.hpp"
#include "app/state/text_catalog.hpp"
#include "app/state/toasts.hpp"
#include "app/state/view_span.hpp"
#include "app/state/worker_events.hpp"
#include "core/base/saturating_sub.hpp"
#include "kit/update/http_client.hpp"

namespace mln::app {

// --- construction -------------------------------------------------------------------

std::unique_ptr<EditorApp> initial_app_state(const AppStartOptions& options) {
  auto app = std::make_unique<EditorApp>();
  app->clock = options.clock;
  app->update_step = options.update_step;
  app->file_chooser = std::make_unique<DesktopFileChooser>();
  // A start that opens slowly (a resampled track, a slow device) finishes while
  // the frames go on drawing; the shell reaps it.
  app->playback = infra::PlaybackController(
      infra::PlaybackControllerOptions{.backend = options.audio_backend, .start_wait = std::chrono::milliseconds(0)});
  // A missing file gives the defaults silently, an unusable one with a toast.
  std::optional<std::string> settings_error;
  if (SettingsLoad loaded = load_settings(); !loaded) {
    settings_error = std::move(loaded.error().text);
    // The user's file is kept, not overwritten: the warning says where.
    if (const auto path = settings_file_path(); path && settings_file_is_kept_aside(*path)) {
      // Beside the file itself when settings.json is a link to it.
      const auto file = publish_destination(*path);
      app->settings_kept_as = kept_settings_path(file.value_or(*path), std::time(nullptr));
      const std::string note = fmt::format(
          fmt::runtime(app_text(app->settings.locale, "settings.bad_file_kept")),
          app->settings_kept_as->filename().string());
      settings_error = join_settings_sentences(app->settings.locale, *settings_error, note);
    }
  } else if (*loaded) {
    app->settings = std::move(**loaded);
  }
  app->theme_setting = resolve_appearance(app->settings.appearance.appearance, app->settings.appearance.accent);
  domain::SessionDocument document =
      domain::new_session_document(app->settings.chord_display == ChordDisplay::Degree, app->settings.follow_playhead);
  document.tempo_bpm.reset();
  app->document = std::move(document);
  app->model_status = service::probe_ai_models();
  if (settings_error) push_toast(*app, std::move(*settings_error), ToastLevel::Warning);
  refresh_status_line(*app);
  return app;
}

std::unique_ptr<EditorApp> app_new(tessel::Context& ctx, std::optional<std::filesystem::path> start_path,
                                   const AppStartOptions& options) {
  RepaintNotifier notifier = ctx.repaint_notifier();
  auto app = initial_app_state(options);
  if (options.start_audition) {
    app->audition = infra::start_audition_worker(infra::AuditionOptions{.backend = options.audio_backend});
  }
  app->repaint = notifier;
  auto chooser = std::make_unique<DesktopFileChooser>();
  chooser->set_parent_window(ctx.parent_window_handle());
  app->file_chooser = std::move(chooser);
  infra::ensure_playhead_thread(app->playback, notifier);
  if (options.start_worker) {
    // A worker that cannot start is noticed when a job is submitted.
    app->worker = start_worker_port(notifier);
  }
  app->ui_log = UiLog::from_environment();
  if (app->ui_log) ctx.set_accessibility(true);
  apply_theme(ctx, app->theme_setting);
  app->theme_dirty = false;
  if (start_path) {
    app->ui_state.startup_open = false;
    open_path(*app, *start_path);
  }
  refresh_status_line(*app);
  return app;
}

void app_on_exit(EditorApp& app) {
  infra::stop_playback(app.playback);
  infra::stop_audition_worker(app.audition);
  update::stop_update_transfers();
}

// --- the logic step ------------------------------------------------------------------

void follow_playhead_sync(EditorApp& app) {
  const std::optional<playback::PlaybackStatus> status = infra::playback_status(app.playback, app.document);
  if (!status) return;
  app.document.transport_status = *status;
  follow_playhead(app);
}

void follow_playhead(EditorApp& app) {
  auto& d = app.document;
  if (!is_playing(d) || !pointer_gestures_idle(app.ui_state) || !d.follow_playhead) return;
  const std::uint64_t total = std::max<std::uint64_t>(domain::session_length_ms(d), 1000);
  const std::uint64_t span = view_span_ms(total, d.zoom);
  const std::uint64_t position = d.transport_status.position_ms;
  const std::uint64_t scroll = d.scroll_ms;
  if (scroll <= position && position <= scroll + span - span / 8) return;
  const std::uint64_t latest = saturating_sub(total, span);
  const std::uint64_t wanted = position > span / 4 ? position - span / 4 : 0;
  d.scroll_ms = std::min(latest, wanted);
}

void app_logic(EditorApp& app, tessel::Context& ctx) {
  pump_worker_events(app);
  expire_toasts(app);
  follow_playhead_sync(app);
  // A device that failed while playing: say so, and show it stopped.
  if (std::optional<std::string> failure = infra::take_playback_failure(app.playback)) {
    push_toast(app, std::move(*failure), ToastLevel::Error);
    app.document.transport_status.playing = static_cast<std::uint8_t>(playback::PlayingState::Stopped);
  }
  // Playback that fell behind plays on, but says why it stuttered.
  if (std::optional<infra::PlaybackStall> stall = infra::take_playback_notice(app.playback)) {
    push_toast(app, stall_notice_text(*stall, app.settings.locale), ToastLevel::Warning);
  }

  const tessel::InputState& input = ctx.input();
  if (input.close_requested()) {
    if (app.document.dirty && !app.close_allowed) {
      // The window stays open and asks first.
      app.ui_state.pending_confirm = ConfirmKind::QuitApp;
    } else {
      ctx.send_viewport_command(tessel::CloseCommand{});
    }
  }
  app.files_hovered = input.files_hovered();
  if (!input.dropped_files().empty()) {
    const std::filesystem::path& first = input.dropped_files().front();
    if (!first.empty()) {
      app.ui_state.startup_open = false;
      request_open_path(app, first);
    }
  }
  if (app.theme_dirty) {
    app.theme_dirty = false;
    apply_theme(ctx, app.theme_setting);
  }
  refresh_status_line(app);
  std::string title = window_title_text(app.document);
  if (title != app.window_title) {
    app.window_title = title;
    ctx.send_viewport_command(tessel::TitleCommand{std::move(title)});
  }
  if (auto due = next_toast_expiry(app)) {
    ctx.request_repaint_after(std::chrono::duration<double>(*due).count());
  }
}

}  // namespace mln::app
