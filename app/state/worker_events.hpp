#pragma once
// Background jobs: the ids the shell gives them, submitting them, and what
// every worker event does to the session, playback, history and toasts.
//
//   next_job_id          a fresh JobId, optionally replacing the running job
//   start_job            sets the current job and submits it
//   submit_job           hands a job to the worker, or says why not
//   pump_worker_events   once per frame: events of the current job applied
//   wait_for_synth_track Play before the synth track of the current notes exists
//
// Thread: UI.

#include <optional>
#include <string>

#include "engine/service/worker_jobs.hpp"

namespace mln::app {

struct EditorApp;

// With `replace`: forgets the synth render, takes the running job out
// (cancelling its token) and starts a new generation.
service::JobId next_job_id(EditorApp& app, bool replace);

// False when the job was refused; the current job is then idle and an
// error toast says why.
bool submit_job(EditorApp& app, service::WorkerJob job);

void pump_worker_events(EditorApp& app);

// Play while the synth track of the current notes is missing or stale: the
// window waits for the render with its progress shown (a render of the
// current notes is submitted when none is pending for them), and playback
// starts when the stretch from the playhead arrives. False, with nothing
// changed, when that cannot be: another job running, or no worker to take
// the render.
bool wait_for_synth_track(EditorApp& app);

// Whether the current job is such a wait (Stop ends it; the render goes on).
bool waiting_for_synth_track(const EditorApp& app);

}  // namespace mln::app
