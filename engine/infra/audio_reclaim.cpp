/*
 * Takes large audio buffers off the calling thread through a mutex-guarded queue that one
 * background thread empties. A handover queues the handle and wakes the worker, which swaps the
 * whole queue out, drops it with the mutex released and then signals idle waiters. The single
 * instance is built on first use, and its destructor joins the worker once the queue has run
 * empty.
 */
#include "engine/infra/audio_reclaim.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace mln::infra {

namespace {

class Reclaimer {
 public:
  Reclaimer() {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread: the caller frees in place.
    }
  }
  Reclaimer(const Reclaimer&) = delete;
  Reclaimer& operator=(const Reclaimer&) = delete;
  ~Reclaimer() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  bool take(pcm::SharedAudio& audio) {
    // On false `audio` has not been moved from, so the caller's parameter drops it on return.
    if (!thread_.joinable()) return false;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(audio));
    }
    wake_.notify_all();
    return true;
  }

  void drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::deque<pcm::SharedAudio> batch = std::exchange(queue_, {});
      // Keeps drain() waiting: the queue is already empty here, but the batch is not yet freed.
      busy_ = true;
      lock.unlock();
      batch.clear();
      lock.lock();
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<pcm::SharedAudio> queue_;
  bool busy_ = false;
  bool quit_ = false;
  std::thread thread_;
};

Reclaimer& reclaimer() {
  static Reclaimer r;
  return r;
}

}  // namespace

void reclaim_off_thread(pcm::SharedAudio audio) {
  if (audio.buffer().samples.size() < kReclaimOffThreadSamples) return;
  (void)reclaimer().take(audio);
}

void wait_for_reclaim() { reclaimer().drain(); }

}  // namespace mln::infra
