#pragma once
// A latest-value mailbox whose consumer keeps the taken value under a Lease
// for as long as it likes and then puts it back into a slot, where the owner
// frees it (the audition voice's cue sources).
//
// Slot cycle: unclaimed -> claimed (claim_lease) -> claimed with a returned
// value (release_lease) -> unclaimed (the owner's reclaim_leases).
//
//   auto [owner, consumer] = make_lease_mailbox<Cue>(3);
//   lease_mailbox_publish(owner, cue);                   // owner thread
//   if (auto lease = claim_lease(consumer)) { ... }      // audio thread
//
// Thread: the owner publishes and reclaims; the consumer claims and releases.
// Realtime-safe: claim_lease and release_lease yes; publish and reclaim no.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/sync/invariant.hpp"

namespace mln::sync {

inline constexpr std::size_t lease_default_slots = 8;
inline constexpr std::size_t lease_max_slots = 64;

template <class T>
struct alignas(64) LeaseSlot {
  std::atomic<T*> value{nullptr};            // a returned value, null = none
  std::atomic<std::uint64_t> release_mask{0};  // the slots the returned value frees
  std::atomic<std::uint8_t> claimed{0};      // 1 while the slot belongs to a consumer
};

template <class T>
struct LeaseMailboxShared {
  explicit LeaseMailboxShared(std::size_t requested)
      : slot_count(requested == 0 ? lease_default_slots
                                  : (requested > lease_max_slots ? lease_max_slots : requested)),
        slots(std::make_unique<LeaseSlot<T>[]>(slot_count)) {}
  LeaseMailboxShared(const LeaseMailboxShared&) = delete;
  LeaseMailboxShared& operator=(const LeaseMailboxShared&) = delete;

  ~LeaseMailboxShared() {
    delete latest.exchange(nullptr);
    for (std::size_t i = 0; i < slot_count; ++i) delete slots[i].value.exchange(nullptr);
  }

  const std::size_t slot_count;
  const std::unique_ptr<LeaseSlot<T>[]> slots;
  std::atomic<T*> latest{nullptr};
  std::atomic<bool> closed{false};  // the consumer side is gone
};

// A value on loan to the consumer, or empty. Destroying a lease releases it.
template <class T>
class Lease {
 public:
  Lease() noexcept = default;
  Lease(std::shared_ptr<LeaseMailboxShared<T>> mailbox, T* value, std::size_t slot_index) noexcept
      : mailbox_(std::move(mailbox)),
        value_(value),
        slot_index_(slot_index),
        release_mask_(std::uint64_t{1} << slot_index) {}
  Lease(Lease&& other) noexcept
      : mailbox_(std::move(other.mailbox_)),
        value_(std::exchange(other.value_, nullptr)),
        slot_index_(other.slot_index_),
        release_mask_(other.release_mask_) {}
  Lease& operator=(Lease&& other) noexcept {
    if (this != &other) {
      release_lease(*this);
      mailbox_ = std::move(other.mailbox_);
      value_ = std::exchange(other.value_, nullptr);
      slot_index_ = other.slot_index_;
      release_mask_ = other.release_mask_;
    }
    return *this;
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { release_lease(*this); }

  explicit operator bool() const noexcept { return value_ != nullptr; }
  T* value() const noexcept { return value_; }
  std::size_t slot_index() const noexcept { return slot_index_; }
  std::uint64_t release_mask() const noexcept { return release_mask_; }

  // Puts the value back into its slot for the owner to free, and drops the
  // lease's reference to the mailbox. Releasing twice does nothing.
  template <class U>
  friend void release_lease(Lease<U>& lease) noexcept;

 private:
  std::shared_ptr<LeaseMailboxShared<T>> mailbox_;
  T* value_ = nullptr;
  std::size_t slot_index_ = 0;
  std::uint64_t release_mask_ = 0;
};

template <class T>
class LeaseOwner {
 public:
  explicit LeaseOwner(std::shared_ptr<LeaseMailboxShared<T>> shared) : shared_(std::move(shared)) {}

  bool consumer_closed() const noexcept { return shared_->closed.load(std::memory_order_acquire); }

  template <class U>
  friend bool lease_mailbox_publish(LeaseOwner<U>& owner, U value);
  template <class U>
  friend std::size_t reclaim_leases(LeaseOwner<U>& owner) noexcept;

 private:
  std::shared_ptr<LeaseMailboxShared<T>> shared_;
};

template <class T>
class LeaseConsumer {
 public:
  explicit LeaseConsumer(std::shared_ptr<LeaseMailboxShared<T>> shared) : shared_(std::move(shared)) {}
  LeaseConsumer(LeaseConsumer&&) noexcept = default;
  LeaseConsumer& operator=(LeaseConsumer&&) = delete;
  LeaseConsumer(const LeaseConsumer&) = delete;
  ~LeaseConsumer() {
    if (shared_) shared_->closed.store(true, std::memory_order_release);
  }

  template <class U>
  friend Lease<U> claim_lease(LeaseConsumer<U>& consumer) noexcept;

 private:
  std::shared_ptr<LeaseMailboxShared<T>> shared_;
};

// `slots`: 0 gives 8, more than 64 gives 64.
template <class T>
std::pair<LeaseOwner<T>, LeaseConsumer<T>> make_lease_mailbox(std::size_t slots) {
  auto shared = std::make_shared<LeaseMailboxShared<T>>(slots);
  return {LeaseOwner<T>(shared), LeaseConsumer<T>(shared)};
}

template <class T>
std::size_t reclaim_leases(LeaseOwner<T>& owner) noexcept {
  LeaseMailboxShared<T>& m = *owner.shared_;
  std::size_t freed = 0;
  for (std::size_t i = 0; i < m.slot_count; ++i) {
    T* value = m.slots[i].value.exchange(nullptr, std::memory_order_acquire);
    if (value == nullptr) continue;
    const std::uint64_t mask = m.slots[i].release_mask.load(std::memory_order_relaxed);
    delete value;
    ++freed;
    for (std::size_t j = 0; j < m.slot_count; ++j) {
      if ((mask >> j) & 1u) m.slots[j].claimed.store(0, std::memory_order_release);
    }
  }
  return freed;
}

// Publishes `value` as the newest; false (and the value freed) when the
// consumer side is gone.
template <class T>
bool lease_mailbox_publish(LeaseOwner<T>& owner, T value) {
  reclaim_leases(owner);
  T* box = new T(std::move(value));
  LeaseMailboxShared<T>& m = *owner.shared_;
  if (m.closed.load(std::memory_order_acquire)) {
    delete box;
    return false;
  }
  delete m.latest.exchange(box, std::memory_order_acq_rel);
  return true;
}

// The newest published value under a lease; an empty lease when the mailbox
// is closed, every slot is claimed, or nothing new was published.
template <class T>
Lease<T> claim_lease(LeaseConsumer<T>& consumer) noexcept {
  LeaseMailboxShared<T>& m = *consumer.shared_;
  if (m.closed.load(std::memory_order_acquire)) return {};
  for (std::size_t i = 0; i < m.slot_count; ++i) {
    std::uint8_t expected = 0;
    if (!m.slots[i].claimed.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      continue;
    }
    T* value = m.latest.exchange(nullptr, std::memory_order_acq_rel);
    if (value == nullptr) {
      m.slots[i].claimed.store(0, std::memory_order_release);
      return {};
    }
    return Lease<T>(consumer.shared_, value, i);
  }
  return {};
}

template <class T>
void release_lease(Lease<T>& lease) noexcept {
  if (lease.value_ == nullptr) return;
  LeaseMailboxShared<T>& m = *lease.mailbox_;
  if (lease.slot_index_ >= m.slot_count) invariant_failure("lease slot index outside the slot array");
  LeaseSlot<T>& slot = m.slots[lease.slot_index_];
  slot.release_mask.store(lease.release_mask_, std::memory_order_relaxed);
  slot.value.store(lease.value_, std::memory_order_release);
  lease.value_ = nullptr;
  lease.mailbox_.reset();
}

}  // namespace mln::sync
