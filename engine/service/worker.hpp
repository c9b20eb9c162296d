#pragma once
// The background worker: one thread that runs the shell's long jobs in
// submission order and answers with events.
//
//   start_worker          spawns the thread with its job queue (8) and event queue (64)
//   WorkerHandle          the shell's end: submit, drain events, shut down
//   run_worker_loop       the thread body
//   run_worker_job        one job, start to terminal event (worker_jobs.cpp)
//   send_worker_event     one event, then one repaint request
//   send_progress_event   a Progress event with its fraction clamped to 0..1
//   CancelRegistry        the tokens of queued and running transcriptions
//
// Submitting never blocks: a full queue is refused at once. Event sends block
// while the event queue is full; once the shell's end is gone they fail
// quietly. Shutdown cancels every registered token, drops queued jobs, closes
// both queues and waits for the running job, so it never deadlocks, also with
// a full event queue; a job stuck in a step that cannot be stopped is waited
// for kShutdownGrace at most.
//
// Thread: WorkerHandle's functions may be called from any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/repaint_notifier.hpp"
#include "core/base/result.hpp"
#include "core/cancel/cancellation_token.hpp"
#include "core/sync/bounded_channel.hpp"
#include "engine/service/worker_jobs.hpp"

namespace mln::service {

inline constexpr std::size_t kWorkerJobQueueCapacity = 8;
inline constexpr std::size_t kWorkerEventQueueCapacity = 64;
// Linux keeps 15 bytes of a thread name.
inline constexpr std::string_view kWorkerThreadName = "marrowline-work";

inline constexpr std::string_view kWorkerBusyMessage = "Background worker queue is busy";
inline constexpr std::string_view kWorkerUnavailableMessage = "Background worker is unavailable";

struct QueuedJob {
  WorkerJob job;
  std::uint64_t sequence = 0;
};

using JobSender = sync::ChannelSender<QueuedJob>;
using JobReceiver = sync::ChannelReceiver<QueuedJob>;
using EventSender = sync::ChannelSender<WorkerEvent>;
using EventReceiver = sync::ChannelReceiver<WorkerEvent>;

// Only Transcribe jobs are registered, so that shutdown can cancel one that
// is queued or running. The lock is held for one push, one removal pass or
// taking every entry out; tokens are cancelled outside it.
class CancelRegistry {
 public:
  void register_token(std::uint64_t sequence, cancel::CancellationToken token);
  void unregister(std::uint64_t sequence);
  // Takes every entry out and cancels its token, then the stopping token; a
  // throwing cancel callback does not stop the others.
  void cancel_all();
  std::size_t size() const;

  // Cancelled by cancel_all: the jobs that only read (decoding a recording,
  // opening a project) run under it and stop at shutdown; saves and exports
  // run to their end.
  const cancel::CancellationToken& stopping() const noexcept { return stopping_; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, cancel::CancellationToken>> entries_;
  cancel::CancellationToken stopping_;
};

// How long shutdown waits for a job inside a step that nothing can stop (a
// model session being built) before it leaves the thread to end with the
// process.
inline constexpr std::chrono::milliseconds kShutdownGrace{500};

// Set by a thread as the last thing it does.
class ThreadEnd {
 public:
  void mark();
  // Until marked or `timeout` passed; true when marked.
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
};

// Joins `thread` once it has marked `end`; but once `grace` has passed with
// the thread inside an uncancellable step (core/cancel/thread_cancel.hpp),
// it stops waiting, detaches the thread and counts it as left running, and
// returns false. Such a step writes nothing, so the process may end around it.
bool join_unless_stuck(std::thread& thread, ThreadEnd& end, std::chrono::milliseconds grace);

// Whether any worker thread was left running: the process must then end
// without running its static destructors under it (std::_Exit).
bool worker_left_running() noexcept;

// Removes the registry entries with that sequence and releases their tokens.
void unregister_job_token(CancelRegistry& registry, std::uint64_t sequence);

// Sends one event (dropped when the shell's end is gone), then calls the
// notifier, whether or not the send went through.
void send_worker_event(EventSender& events, const RepaintNotifier& notifier, WorkerEvent event);

// Progress with the text copied and the fraction clamped to 0..1 (NaN as 0).
void send_progress_event(EventSender& events, const RepaintNotifier& notifier, JobId job,
                         std::string_view message, float fraction);

// Runs one job and sends its events, ending with exactly one terminal event.
// An exception escaping the job becomes a Failed event with its text.
void run_worker_job(WorkerJob job, EventSender& events, const RepaintNotifier& notifier);

// The thread body: receives jobs until the queue is closed and empty, or
// until a job arrives after the stop flag was set (it is dropped unstarted).
void run_worker_loop(JobReceiver jobs, EventSender events, std::shared_ptr<std::atomic<bool>> stop,
                     std::shared_ptr<CancelRegistry> registry, RepaintNotifier notifier);

class WorkerHandle {
 public:
  WorkerHandle(WorkerHandle&&) noexcept;
  WorkerHandle& operator=(WorkerHandle&&) noexcept;
  WorkerHandle(const WorkerHandle&) = delete;
  WorkerHandle& operator=(const WorkerHandle&) = delete;
  // Shuts the worker down.
  ~WorkerHandle();

  // Never blocks. "Background worker queue is busy" when 8 jobs wait,
  // "Background worker is unavailable" after shutdown; a refused job is
  // dropped (a Transcribe job's token stays with the caller).
  Result<void, TextError> submit(WorkerJob job);

  // The next event, without waiting; nothing after shutdown.
  std::optional<WorkerEvent> try_receive_event();
  // The next event, waiting at most `timeout`.
  std::optional<WorkerEvent> receive_event_for(std::chrono::milliseconds timeout);

  // Idempotent: sets the stop flag, cancels every registered token, closes
  // both queues (queued jobs are dropped unstarted, pending events
  // discarded) and waits for the running job to end, or, once the grace has
  // passed, no longer for one stuck in an uncancellable step.
  void shutdown();

  // Transcriptions whose tokens shutdown would cancel now.
  std::size_t registered_token_count() const;

  // What shutdown does first (the stop flag, every registered token), for a
  // quit that must not wait for the UI thread to reach shutdown: callable
  // from any thread, also after the handle is gone.
  std::function<void()> job_canceller() const;

 private:
  friend Result<WorkerHandle, TextError> start_worker(RepaintNotifier notifier);
  struct State;
  explicit WorkerHandle(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

// "Failed to start worker thread: {}" with the system's text when the thread
// cannot be spawned; the thread's name is best effort and never fails this.
Result<WorkerHandle, TextError> start_worker(RepaintNotifier notifier);

inline Result<void, TextError> submit_worker_job(WorkerHandle& handle, WorkerJob job) {
  return handle.submit(std::move(job));
}

inline void shutdown_worker(WorkerHandle& handle) { handle.shutdown(); }

}  // namespace mln::service
