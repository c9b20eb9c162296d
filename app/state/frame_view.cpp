/*
 * Builds the snapshot that the UI pass draws from, taking its state from the application object
 * and its meter levels and pass flag from the caller. The document, selection and model status go
 * in as pointers and the lists and texts as views, so the snapshot owns none of them.
 */
#include "app/state/frame_view.hpp"

#include "app/state/editor_app.hpp"

namespace mln::app {

FrameView build_frame_view(const EditorApp& app, const MeterLevels& meter_levels, bool first_pass) {
  FrameView view;
  const CurrentJob& job = app.current_job;
  view.busy = job.running();
  // Idle reports zero, so progress left over from a finished job does not show.
  view.job_progress = job.running() ? job.progress : 0.0f;
  view.document = &app.document;
  view.selection = &app.selection;
  view.model_status = &app.model_status;
  view.recent_files = app.settings.recent_files;
  view.toasts_view = app.toasts_view;
  view.status_main = app.status_main;
  view.status_detail = app.status_detail;
  // back() needs a non-empty list, so without history the label stays unset.
  if (!app.history.undo.empty()) view.undo_label = app.history.undo.back().label;
  if (!app.history.redo.empty()) view.redo_label = app.history.redo.back().label;
  if (job.label) view.job_label = *job.label;
  view.theme_setting = app.theme_setting;
  view.meter_levels = meter_levels;
  view.has_clipboard = !app.clipboard.empty();
  view.can_undo = !app.history.undo.empty();
  view.can_redo = !app.history.redo.empty();
  view.can_cancel = job.running() && job.token.has_value();
  view.audition_on_edit = app.settings.audition_on_edit;
  view.auto_separate = app.settings.auto_separate_bass;
  view.files_hovered = app.files_hovered;
  view.first_pass = first_pass;
  view.locale = app.settings.locale;
  return view;
}

}  // namespace mln::app
