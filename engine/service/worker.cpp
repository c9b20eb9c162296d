/*
 * Runs submitted jobs one after another on a background thread and carries their events back
 * through a bounded queue. submit gives a job a sequence number, registers its token if it has one
 * and queues it; run_worker_loop takes it out, runs it and removes the token under the same
 * number. The handle and the thread share the stop flag, the token registry and the end marker
 * through shared pointers, so a thread left running still has valid state. Shutdown relies on its
 * order: refuse new jobs, cancel tokens, drop the job sender, close the event queue, then wait for
 * the thread.
 */
#include "engine/service/worker.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "core/base/thread_name.hpp"
#include "core/cancel/thread_cancel.hpp"

namespace mln::service {

// A std::mutex is never left "poisoned" by a throwing holder (lock_guard
// unlocks while unwinding), so every registry operation simply locks.

void CancelRegistry::register_token(std::uint64_t sequence, cancel::CancellationToken token) {
  std::lock_guard lock(mutex_);
  entries_.emplace_back(sequence, std::move(token));
}

void CancelRegistry::unregister(std::uint64_t sequence) {
  // Declared outside the locked block so that the removed tokens are destroyed after the mutex is
  // released.
  std::vector<std::pair<std::uint64_t, cancel::CancellationToken>> released;
  {
    std::lock_guard lock(mutex_);
    // Matches move to the back and the rest keep their order: removing 4 from 3, 4, 5 leaves 3, 5.
    // Without a match the range is empty and nothing changes, as happens once cancel_all has taken
    // the entries.
    auto first = std::stable_partition(entries_.begin(), entries_.end(),
                                       [&](const auto& entry) { return entry.first != sequence; });
    released.assign(std::make_move_iterator(first), std::make_move_iterator(entries_.end()));
    entries_.erase(first, entries_.end());
  }
}

void CancelRegistry::cancel_all() {
  std::vector<std::pair<std::uint64_t, cancel::CancellationToken>> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(entries_);
  }
  // Job sequences start at 1, so a 0 in the warnings below means the stopping token.
  taken.emplace_back(0, stopping_);
  for (auto& [sequence, token] : taken) {
    try {
      token.request_cancel();
    } catch (const std::exception& e) {
      log_warn("worker", [&] { return fmt::format("cancel callback of job {} failed: {}", sequence, e.what()); });
    } catch (...) {
      log_warn("worker", [&] { return fmt::format("cancel callback of job {} failed", sequence); });
    }
  }
}

void ThreadEnd::mark() {
  {
    // Setting the flag under the mutex keeps a waiter from reading false and then sleeping through
    // the notification.
    const std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

bool ThreadEnd::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return ended_; });
}

namespace {
std::atomic<int> g_left_running{0};
}  // namespace

bool join_unless_stuck(std::thread& thread, ThreadEnd& end, std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  const std::thread::id id = thread.get_id();
  // A stuck step is looked for only after the grace, so a step about to end
  // ends and the thread is joined.
  while (!end.wait_for(std::chrono::milliseconds(10))) {
    // Both conditions must hold. With a grace of 500 ms, a thread in an ordinary step at that
    // point is still waited for, without a limit, and the test repeats about every 10 ms in case
    // it enters an uncancellable step.
    if (std::chrono::steady_clock::now() >= deadline && cancel::in_uncancellable_step(id)) {
      thread.detach();
      g_left_running.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
  }
  thread.join();
  return true;
}

bool worker_left_running() noexcept { return g_left_running.load(std::memory_order_relaxed) > 0; }

std::size_t CancelRegistry::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void unregister_job_token(CancelRegistry& registry, std::uint64_t sequence) { registry.unregister(sequence); }

void send_worker_event(EventSender& events, const RepaintNotifier& notifier, WorkerEvent event) {
  // A failed send means the shell's end is gone: the event is dropped.
  (void)events.send(std::move(event));
  // Comes after the send so that a repaint it requests can find the event already queued.
  notifier();
}

void send_progress_event(EventSender& events, const RepaintNotifier& notifier, JobId job,
                         std::string_view message, float fraction) {
  // NaN is tested first because std::clamp's comparisons are false for it and would hand it back
  // unchanged. 1.7 becomes 1 and -0.2 becomes 0.
  const float clamped = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
  send_worker_event(events, notifier, events::Progress{std::string(message), job, clamped});
}

namespace {

// The token of a job that can be cancelled: shutdown cancels it too.
const cancel::CancellationToken* job_token(const WorkerJob& job) noexcept {
  if (const auto* transcribe = std::get_if<jobs::Transcribe>(&job)) return &transcribe->cancel;
  if (const auto* synth = std::get_if<jobs::RenderSynthTrack>(&job)) return &synth->cancel;
  return nullptr;
}

}  // namespace

void run_worker_loop(JobReceiver jobs, EventSender events, std::shared_ptr<std::atomic<bool>> stop,
                     std::shared_ptr<CancelRegistry> registry, RepaintNotifier notifier) {
  while (auto queued = jobs.receive()) {
    // Tested after receive, since the flag may be set while the loop waits. The job in hand is
    // dropped here, and those still queued are never started.
    if (stop->load(std::memory_order_acquire)) {
      registry->unregister(queued->sequence);
      return;
    }
    const std::uint64_t sequence = queued->sequence;
    const bool only_reads =
        std::holds_alternative<jobs::DecodeAudio>(queued->job) || std::holds_alternative<jobs::OpenProject>(queued->job);
    // Lives for one iteration, so the scope ends before the next job and cannot stop a save or an
    // export.
    std::optional<cancel::ThreadCancelScope> stops_at_shutdown;
    if (only_reads) stops_at_shutdown.emplace(registry->stopping());
    try {
      run_worker_job(std::move(queued->job), events, notifier);
    } catch (const std::exception& e) {
      // Only a throwing notifier gets here; the worker keeps serving.
      log_error("worker", [&] { return fmt::format("job {} ended abnormally: {}", sequence, e.what()); });
    } catch (...) {
      log_error("worker", [&] { return fmt::format("job {} ended abnormally", sequence); });
    }
    registry->unregister(sequence);
  }
}

// Separate mutexes let submit proceed while another thread waits in receive_event_for.
struct WorkerHandle::State {
  std::mutex sender_mutex;
  std::optional<JobSender> jobs;  // absent after shutdown
  std::mutex receiver_mutex;
  std::optional<EventReceiver> events;  // absent after shutdown
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<CancelRegistry> registry = std::make_shared<CancelRegistry>();
  std::atomic<std::uint64_t> next_sequence{1};
  std::mutex thread_mutex;
  std::optional<std::thread> thread;
  std::shared_ptr<ThreadEnd> thread_end = std::make_shared<ThreadEnd>();
};

WorkerHandle::WorkerHandle(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
WorkerHandle::WorkerHandle(WorkerHandle&&) noexcept = default;

WorkerHandle& WorkerHandle::operator=(WorkerHandle&& other) noexcept {
  if (this != &other) {
    // The old worker must end first: destroying a State that still holds a joinable thread would
    // terminate the process.
    shutdown();
    state_ = std::move(other.state_);
  }
  return *this;
}

WorkerHandle::~WorkerHandle() { shutdown(); }

Result<void, TextError> WorkerHandle::submit(WorkerJob job) {
  if (!state_) return text_error(std::string(kWorkerUnavailableMessage));
  // Held across registration and the queue attempt, so shutdown, which
  // takes the sender out first, sees every registered token.
  std::lock_guard lock(state_->sender_mutex);
  if (!state_->jobs) return text_error(std::string(kWorkerUnavailableMessage));
  const std::uint64_t sequence = state_->next_sequence.fetch_add(1, std::memory_order_relaxed);
  const cancel::CancellationToken* token = job_token(job);
  // The token is copied out before the job is moved, as the pointer refers into it. Registering
  // before queueing matters too: a fast worker could otherwise finish and unregister the job
  // first, leaving an entry that nobody removes.
  if (token) state_->registry->register_token(sequence, *token);
  const bool registered = token != nullptr;

  QueuedJob queued{std::move(job), sequence};
  switch (state_->jobs->try_send(queued)) {
    case sync::SendStatus::Sent:
      return {};
    case sync::SendStatus::Full:
      // A refused job never reaches the loop, so its entry has to be removed here.
      if (registered) state_->registry->unregister(sequence);
      return text_error(std::string(kWorkerBusyMessage));
    case sync::SendStatus::Closed:
      break;
  }
  if (registered) state_->registry->unregister(sequence);
  return text_error(std::string(kWorkerUnavailableMessage));
}

std::optional<WorkerEvent> WorkerHandle::try_receive_event() {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->receiver_mutex);
  if (!state_->events) return std::nullopt;
  return state_->events->try_receive();
}

std::optional<WorkerEvent> WorkerHandle::receive_event_for(std::chrono::milliseconds timeout) {
  if (!state_) return std::nullopt;
  // Held for the whole wait, so a concurrent shutdown may pause for up to the timeout before it
  // can take the receiver.
  std::lock_guard lock(state_->receiver_mutex);
  if (!state_->events) return std::nullopt;
  return state_->events->receive_for(timeout);
}

void WorkerHandle::shutdown() {
  if (!state_) return;
  std::optional<JobSender> sender;
  {
    std::lock_guard lock(state_->sender_mutex);
    state_->stop->store(true, std::memory_order_release);
    sender.swap(state_->jobs);
  }
  // Runs once the sender is gone, so no later submit can add a token that this pass would miss.
  state_->registry->cancel_all();
  // Dropping our only job sender lets the loop end once the queue is
  // drained; the stop flag makes it drop what is still queued.
  sender.reset();
  std::optional<EventReceiver> receiver;
  {
    std::lock_guard lock(state_->receiver_mutex);
    receiver.swap(state_->events);
  }
  // Closing the event queue wakes a worker blocked on a full queue.
  if (receiver) receiver->close();
  receiver.reset();

  std::optional<std::thread> thread;
  {
    std::lock_guard lock(state_->thread_mutex);
    // Taking the thread out leaves one caller to join it; a repeated or concurrent shutdown finds
    // nothing here and returns.
    thread.swap(state_->thread);
  }
  if (thread && thread->joinable()) {
    // Shutting down from inside the worker (a notifier, say) cannot wait for itself.
    if (thread->get_id() == std::this_thread::get_id()) {
      thread->detach();
    } else if (!join_unless_stuck(*thread, *state_->thread_end, kShutdownGrace)) {
      log_warn("worker", [] { return std::string("the worker was left in a step that cannot be stopped"); });
    }
  }
}

std::size_t WorkerHandle::registered_token_count() const { return state_ ? state_->registry->size() : 0; }

std::function<void()> WorkerHandle::job_canceller() const {
  if (!state_) return [] {};
  // Captures the shared flag and registry rather than the handle, so it stays valid after a move
  // or destruction. It neither closes the queues nor waits.
  return [stop = state_->stop, registry = state_->registry] {
    stop->store(true, std::memory_order_release);
    registry->cancel_all();
  };
}

Result<WorkerHandle, TextError> start_worker(RepaintNotifier notifier) {
  auto state = std::make_unique<WorkerHandle::State>();
  auto [job_sender, job_receiver] = sync::make_bounded_channel<QueuedJob>(kWorkerJobQueueCapacity);
  auto [event_sender, event_receiver] = sync::make_bounded_channel<WorkerEvent>(kWorkerEventQueueCapacity);
  state->jobs.emplace(std::move(job_sender));
  state->events.emplace(std::move(event_receiver));
  try {
    state->thread.emplace([jobs = std::move(job_receiver), events = std::move(event_sender), stop = state->stop,
                           registry = state->registry, notifier = std::move(notifier),
                           end = state->thread_end]() mutable {
      (void)set_current_thread_name(kWorkerThreadName);
      // Marks the end on every way out of the body. Being declared before the try block, it is
      // destroyed after the handlers have logged.
      struct MarkEnd {
        ThreadEnd& end;
        ~MarkEnd() { end.mark(); }
      } const mark_end{*end};
      try {
        run_worker_loop(std::move(jobs), std::move(events), std::move(stop), std::move(registry),
                        std::move(notifier));
      } catch (const std::exception& e) {
        // Jobs catch their own failures; what reaches here is the loop's.
        log_error("worker", [&] { return fmt::format("worker thread ended abnormally: {}", e.what()); });
      } catch (...) {
        log_error("worker", [] { return std::string("worker thread ended abnormally"); });
      }
    });
  } catch (const std::system_error& e) {
    // No thread was stored, so the state and both channels are simply released on return.
    return text_error(fmt::format("Failed to start worker thread: {}", e.code().message()));
  }
  return WorkerHandle(std::move(state));
}

}  // namespace mln::service
