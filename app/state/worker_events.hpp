#pragma once
// Background jobs: the ids the shell gives them, submitting them, and what
// every worker event does to the session, playback, history and toasts.
//
//   next_job_id          a fresh JobId, optionally replacing the running job
//   start_job            sets the current job and submits it
//   submit_job           hands a job to the worker, or says why not
//   pump_worker_events   once per frame: events of the current job applied
//
// Thread: UI.

#include <optional>
#include <string>

#include "engine/service/worker_jobs.hpp"

namespace mln::app {

struct EditorApp;

inline constexpr std::string_view kWorkerUnavailableText = "Background worker is unavailable";
inline constexpr std::string_view kWorkerUnavailableTextZh = "后台任务服务不可用";

// With `replace`: forgets the synth render, takes the running job out
// (cancelling its token) and starts a new generation.
service::JobId next_job_id(EditorApp& app, bool replace);

// False when the job was refused; the current job is then idle and an
// error toast says why.
bool submit_job(EditorApp& app, service::WorkerJob job);

void pump_worker_events(EditorApp& app);

}  // namespace mln::app
