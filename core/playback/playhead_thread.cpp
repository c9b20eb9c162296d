/*
 * Runs one thread that calls the notifier once per repaint period while active and waits on a
 * condition variable otherwise. The handle and the thread share their state through a shared_ptr,
 * with the mutex guarding `active` and `stop` kept atomic. Stopping, whether by call, destruction
 * or move assignment, sets the flag, wakes the thread and joins it.
 */
#include "core/playback/playhead_thread.hpp"

#include <exception>
#include <system_error>

#include "core/base/log.hpp"
#include "core/base/thread_name.hpp"

namespace mln::playback {
namespace {

void playhead_main(std::shared_ptr<PlayheadHandle::Shared> shared, RepaintNotifier notifier) {
  set_current_thread_name("marrowline-playhead");
  for (;;) {
    if (shared->stop.load(std::memory_order_acquire)) return;
    bool active = false;
    {
      // std::mutex cannot be poisoned: a holder that throws still unlocks.
      std::unique_lock lock(shared->mutex);
      // Loops because a wait can return without a notification.
      while (!shared->active && !shared->stop.load(std::memory_order_acquire)) {
        shared->wake.wait(lock);
      }
      active = shared->active;
    }
    if (shared->stop.load(std::memory_order_acquire)) return;
    if (active) {
      // Called with the mutex released, so set_playhead_active does not wait for the notifier or
      // the sleep.
      notifier();
      std::this_thread::sleep_for(repaint_period);
    }
  }
}

}  // namespace

PlayheadHandle& PlayheadHandle::operator=(PlayheadHandle&& other) noexcept {
  if (this != &other) {
    // The old thread must be joined first: assigning over a joinable std::thread terminates the
    // program.
    stop_playhead_thread(*this);
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

PlayheadHandle::~PlayheadHandle() { stop_playhead_thread(*this); }

PlayheadHandle start_playhead_thread(RepaintNotifier notifier) {
  PlayheadHandle handle;
  handle.shared_ = std::make_shared<PlayheadHandle::Shared>();
  try {
    handle.thread_ = std::thread(
        [shared = handle.shared_, notifier = std::move(notifier)]() mutable {
          try {
            playhead_main(std::move(shared), std::move(notifier));
          } catch (const std::exception& e) {
            // The thread ends; stopping joins it the same way.
            log_error("playback", [&] { return std::string("playhead thread failed: ") + e.what(); });
          }
        });
  } catch (const std::system_error& e) {
    log_warn("playback", [&] { return std::string("could not start the playhead thread: ") + e.what(); });
  }
  return handle;
}

void set_playhead_active(PlayheadHandle& handle, bool active) {
  if (!handle.shared_) return;
  std::lock_guard lock(handle.shared_->mutex);
  if (handle.shared_->active != active) {
    handle.shared_->active = active;
    handle.shared_->wake.notify_all();
  }
}

void stop_playhead_thread(PlayheadHandle& handle) noexcept {
  if (!handle.shared_) return;
  handle.shared_->stop.store(true, std::memory_order_release);
  {
    // Locking after the stop store closes a gap: the thread tests `stop` under this mutex, so it
    // either sees the flag or is already waiting when the notification comes.
    std::lock_guard lock(handle.shared_->mutex);
    handle.shared_->active = false;
  }
  // Wake whether or not the flag changed, so a waiting thread sees the stop.
  handle.shared_->wake.notify_all();
  if (handle.thread_.joinable()) handle.thread_.join();
}

}  // namespace mln::playback
