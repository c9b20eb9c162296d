#pragma once
// The playhead thread "marrowline-playhead": while active it asks the UI for
// a repaint every 33 ms, so the playhead, meters and display move while
// playback runs; otherwise it sleeps on a condition variable. It reads no
// playback state.
//
// Thread: the handle is used on the UI thread. Realtime-safe: no.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "core/base/repaint_notifier.hpp"

namespace mln::playback {

inline constexpr std::chrono::milliseconds repaint_period{33};

class PlayheadHandle {
 public:
  PlayheadHandle() = default;
  PlayheadHandle(PlayheadHandle&&) noexcept = default;
  PlayheadHandle& operator=(PlayheadHandle&&) noexcept;
  PlayheadHandle(const PlayheadHandle&) = delete;
  PlayheadHandle& operator=(const PlayheadHandle&) = delete;
  // Dropping the handle stops and joins the thread.
  ~PlayheadHandle();

  bool has_thread() const noexcept { return thread_.joinable(); }

  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool active = false;  // guarded by mutex
    std::atomic<bool> stop{false};
  };

 private:
  friend PlayheadHandle start_playhead_thread(RepaintNotifier notifier);
  friend void set_playhead_active(PlayheadHandle& handle, bool active);
  friend void stop_playhead_thread(PlayheadHandle& handle) noexcept;

  std::shared_ptr<Shared> shared_;
  std::thread thread_;  // not joinable when spawning failed
};

// Starts the thread, inactive. A spawn failure is not reported: the handle
// comes back without a thread.
PlayheadHandle start_playhead_thread(RepaintNotifier notifier);

// Stores `active` and wakes the thread when the value changes; the same value
// again does nothing.
void set_playhead_active(PlayheadHandle& handle, bool active);

// Ends the thread for good: stop flag, inactive, wake, join. Returns within
// one repaint period; a second call returns at once.
void stop_playhead_thread(PlayheadHandle& handle) noexcept;

}  // namespace mln::playback
