#pragma once
// The release channel of an output worker: the owner sends one release
// signal (or just drops its end); the worker waits for either.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace mln::device {

struct ReleaseState {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;      // under mutex
  bool sender_alive = true;   // under mutex
  bool receiver_alive = true; // under mutex
};

class ReleaseSender {
 public:
  explicit ReleaseSender(std::shared_ptr<ReleaseState> s) noexcept : state_(std::move(s)) {}
  ReleaseSender(ReleaseSender&&) noexcept = default;
  ReleaseSender& operator=(ReleaseSender&& other) noexcept;
  ReleaseSender(const ReleaseSender&) = delete;
  ReleaseSender& operator=(const ReleaseSender&) = delete;
  ~ReleaseSender() { drop(); }

  // False when the worker's end is gone. Thread: any. Realtime-safe: no.
  bool release() noexcept;

 private:
  void drop() noexcept;
  std::shared_ptr<ReleaseState> state_;
};

class ReleaseReceiver {
 public:
  explicit ReleaseReceiver(std::shared_ptr<ReleaseState> s) noexcept : state_(std::move(s)) {}
  ReleaseReceiver(ReleaseReceiver&&) noexcept = default;
  ReleaseReceiver& operator=(ReleaseReceiver&& other) noexcept;
  ReleaseReceiver(const ReleaseReceiver&) = delete;
  ReleaseReceiver& operator=(const ReleaseReceiver&) = delete;
  ~ReleaseReceiver() { drop(); }

  // Waits until a release arrives or the sender is dropped.
  void wait();
  // True when released (signal or sender gone) within `timeout`.
  bool wait_for(std::chrono::nanoseconds timeout);
  bool released();

 private:
  void drop() noexcept;
  std::shared_ptr<ReleaseState> state_;
};

std::pair<ReleaseSender, ReleaseReceiver> make_release_channel();

}  // namespace mln::device
