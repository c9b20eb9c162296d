#pragma once
// A channel with no buffer: a send returns only once a receiver has taken the
// value, so the sender knows it was delivered (an output worker's start-up
// message to the thread waiting on the start).
//
//   auto [tx, rx] = make_rendezvous_channel<Msg>();
//   tx.send(msg);              // blocks until received; false once rx is gone
//   rx.receive_for(100ms);     // empty on time-out or once every sender is gone
//   rx.try_receive();          // takes a value only if a sender is waiting
//
// Dropping the receiver wakes a blocked sender, which then fails with its
// value undelivered; dropping the last sender wakes a blocked receiver.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace mln::sync {

template <class T>
struct RendezvousState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<T> slot;
  std::uint64_t offered = 0;   // sends that placed a value
  std::uint64_t taken = 0;     // values a receiver took
  std::size_t senders = 1;
  bool receiver_alive = true;
};

template <class T>
class RendezvousSender {
 public:
  explicit RendezvousSender(std::shared_ptr<RendezvousState<T>> s) noexcept : state_(std::move(s)) {}
  RendezvousSender(const RendezvousSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  RendezvousSender(RendezvousSender&&) noexcept = default;
  RendezvousSender& operator=(RendezvousSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~RendezvousSender() { release(); }

  // True once a receiver took the value; false (value dropped) when the
  // receiver is gone first.
  bool send(T value) {
    if (!state_) return false;
    std::unique_lock lock(state_->mutex);
    // Another sender may be mid-handover: wait for the slot to be free.
    state_->changed.wait(lock, [&] { return !state_->receiver_alive || !state_->slot.has_value(); });
    if (!state_->receiver_alive) return false;
    state_->slot.emplace(std::move(value));
    const std::uint64_t ticket = ++state_->offered;
    state_->changed.notify_all();
    state_->changed.wait(lock, [&] { return !state_->receiver_alive || state_->taken >= ticket; });
    if (state_->taken >= ticket) return true;
    state_->slot.reset();
    return false;
  }

 private:
  void release() noexcept {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) state_->changed.notify_all();
    }
    state_.reset();
  }

  std::shared_ptr<RendezvousState<T>> state_;
};

template <class T>
class RendezvousReceiver {
 public:
  explicit RendezvousReceiver(std::shared_ptr<RendezvousState<T>> s) noexcept : state_(std::move(s)) {}
  RendezvousReceiver(RendezvousReceiver&&) noexcept = default;
  RendezvousReceiver& operator=(RendezvousReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  RendezvousReceiver(const RendezvousReceiver&) = delete;
  RendezvousReceiver& operator=(const RendezvousReceiver&) = delete;
  ~RendezvousReceiver() { close(); }

  // Waits for a sender; empty once every sender is gone.
  std::optional<T> receive() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->slot.has_value() || state_->senders == 0; });
    return take_locked();
  }

  template <class Rep, class Period>
  std::optional<T> receive_for(std::chrono::duration<Rep, Period> timeout) {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, timeout,
                             [&] { return state_->slot.has_value() || state_->senders == 0; });
    return take_locked();
  }

  std::optional<T> try_receive() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    return take_locked();
  }

  // True while a sender could still deliver.
  bool has_senders() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->senders > 0;
  }

  // Refuses further sends and fails a blocked one.
  void close() noexcept {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->changed.notify_all();
    }
    state_.reset();
  }

 private:
  std::optional<T> take_locked() {
    if (!state_->slot.has_value()) return std::nullopt;
    std::optional<T> v(std::move(state_->slot));
    state_->slot.reset();
    ++state_->taken;
    state_->changed.notify_all();
    return v;
  }

  std::shared_ptr<RendezvousState<T>> state_;
};

template <class T>
std::pair<RendezvousSender<T>, RendezvousReceiver<T>> make_rendezvous_channel() {
  auto state = std::make_shared<RendezvousState<T>>();
  return {RendezvousSender<T>(state), RendezvousReceiver<T>(state)};
}

}  // namespace mln::sync
