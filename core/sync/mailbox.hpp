#pragma once
// The latest-value mailbox from a non-real-time producer to a real-time
// consumer (the playback controller's TransportSettings to the renderer).
//
// The producer boxes every value on its own thread; the consumer only swaps
// pointers and hands each used box back through an 8-slot ring, which the
// producer drains and frees at its next publish. Only the newest value
// survives: a value the consumer never took is freed by the next publish.
//
//   auto [producer, consumer] = make_mailbox<Settings>();
//   mailbox_publish(producer, settings);            // UI thread
//   if (Settings* s = take_latest(consumer)) {      // audio thread
//     use(*s);
//     return_taken(consumer, s);
//   }

#include <atomic>
#include <memory>
#include <span>
#include <utility>

#include "core/sync/spsc_ring.hpp"

namespace mln::sync {

inline constexpr std::size_t mailbox_return_slots = 8;

template <class T>
struct MailboxShared {
  std::atomic<T*> latest{nullptr};
  SpscRing<T*, mailbox_return_slots> returns;

  MailboxShared() = default;
  MailboxShared(const MailboxShared&) = delete;
  MailboxShared& operator=(const MailboxShared&) = delete;

  // The last reference frees the unread value and everything handed back.
  ~MailboxShared() {
    delete latest.exchange(nullptr);
    T* box = nullptr;
    while (ring_pop(returns, std::span(&box, 1)) == 1) delete box;
  }
};

// Owned by the non-real-time side.
// Thread: producer (any one non-real-time thread). Realtime-safe: no.
template <class T>
class MailboxProducer {
 public:
  explicit MailboxProducer(std::shared_ptr<MailboxShared<T>> shared) : shared_(std::move(shared)) {}

  template <class U>
  friend void mailbox_publish(MailboxProducer<U>& producer, U value);
  // Frees every box the consumer has handed back; returns how many.
  template <class U>
  friend std::size_t reclaim_returned(MailboxProducer<U>& producer) noexcept;

 private:
  std::shared_ptr<MailboxShared<T>> shared_;
};

// Owned by the audio side.
// Thread: audio. Realtime-safe: yes, except destruction (stream teardown).
template <class T>
class MailboxConsumer {
 public:
  explicit MailboxConsumer(std::shared_ptr<MailboxShared<T>> shared) : shared_(std::move(shared)) {}
  MailboxConsumer(MailboxConsumer&& other) noexcept
      : shared_(std::move(other.shared_)), held_(std::exchange(other.held_, nullptr)) {}
  MailboxConsumer& operator=(MailboxConsumer&&) = delete;
  MailboxConsumer(const MailboxConsumer&) = delete;

  // A used value that could not be handed back goes into the ring now, or is
  // freed here when the ring has no room.
  ~MailboxConsumer() {
    if (held_ != nullptr && ring_push(shared_->returns, std::span<T* const>(&held_, 1)) == 0) {
      delete held_;
    }
  }

  template <class U>
  friend U* take_latest(MailboxConsumer<U>& consumer) noexcept;
  template <class U>
  friend void return_taken(MailboxConsumer<U>& consumer, U* value) noexcept;

 private:
  std::shared_ptr<MailboxShared<T>> shared_;
  T* held_ = nullptr;  // used, not yet handed back
};

template <class T>
std::pair<MailboxProducer<T>, MailboxConsumer<T>> make_mailbox() {
  auto shared = std::make_shared<MailboxShared<T>>();
  return {MailboxProducer<T>(shared), MailboxConsumer<T>(shared)};
}

template <class T>
std::size_t reclaim_returned(MailboxProducer<T>& producer) noexcept {
  std::size_t freed = 0;
  T* box = nullptr;
  while (ring_pop(producer.shared_->returns, std::span(&box, 1)) == 1) {
    delete box;
    ++freed;
  }
  return freed;
}

// Publishes a new value. Allocation failure is fatal (std::bad_alloc).
template <class T>
void mailbox_publish(MailboxProducer<T>& producer, T value) {
  T* box = new T(std::move(value));
  reclaim_returned(producer);
  delete producer.shared_->latest.exchange(box, std::memory_order_acq_rel);
}

// The newest published value, borrowed until return_taken; null when nothing
// new was published, or when an older value still cannot be handed back.
template <class T>
T* take_latest(MailboxConsumer<T>& consumer) noexcept {
  if (consumer.held_ != nullptr) {
    if (ring_push(consumer.shared_->returns, std::span<T* const>(&consumer.held_, 1)) == 0) {
      return nullptr;
    }
    consumer.held_ = nullptr;
  }
  return consumer.shared_->latest.exchange(nullptr, std::memory_order_acq_rel);
}

// Gives a used value back; kept and retried by the next take_latest when the
// ring has no room.
template <class T>
void return_taken(MailboxConsumer<T>& consumer, T* value) noexcept {
  if (value == nullptr) return;
  if (ring_push(consumer.shared_->returns, std::span<T* const>(&value, 1)) == 0) {
    consumer.held_ = value;
  }
}

}  // namespace mln::sync
