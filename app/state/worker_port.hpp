#pragma once
// The shell's end of the background worker, behind a small port so that
// tests can script the events a job answers with.
//
//   WorkerPort           submit a job, take the next waiting event
//   start_worker_port    the real worker thread behind the port
//
// Thread: UI; the canceller from any.

#include <functional>
#include <memory>
#include <optional>

#include "core/base/repaint_notifier.hpp"
#include "core/base/result.hpp"
#include "engine/service/worker_jobs.hpp"

namespace mln::app {

class WorkerPort {
 public:
  virtual ~WorkerPort() = default;
  // Never blocks; the error text is the one the toast shows.
  virtual Result<void, TextError> submit(service::WorkerJob job) = 0;
  // The next waiting event; none when the queue is empty or disconnected.
  virtual std::optional<service::WorkerEvent> take_event() = 0;
  // Stops the running and queued jobs from any thread, before the port is
  // dropped; nothing for a port without a thread.
  virtual std::function<void()> job_canceller() const { return [] {}; }
};

// Starts the worker thread; none when it cannot start. Dropping the port
// shuts the worker down.
std::unique_ptr<WorkerPort> start_worker_port(RepaintNotifier notifier);

}  // namespace mln::app
