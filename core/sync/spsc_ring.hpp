#pragma once
// A fixed-capacity single-producer single-consumer ring of pointer-sized
// entries. Every Mailbox sends its used values back through one of these.
//
// Thread: one producer thread, one consumer thread. A second concurrent
// producer (or consumer) gets 0 entries moved instead of a data race.
// Realtime-safe: yes (no allocation, lock or system call).

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace mln::sync {

template <class T, std::size_t N>
class SpscRing {
  static_assert(std::has_single_bit(N), "ring capacity must be a power of two");
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(void*),
                "ring entries are pointer-sized values");

 public:
  static constexpr std::size_t capacity = N;

  // Number of entries waiting; exact only when neither side is running.
  std::size_t size_approx() const noexcept {
    return static_cast<std::size_t>(head_.load(std::memory_order_acquire) -
                                    tail_.load(std::memory_order_acquire));
  }

  template <class U, std::size_t M>
  friend std::size_t ring_push(SpscRing<U, M>& ring, std::type_identity_t<std::span<const U>> entries) noexcept;
  template <class U, std::size_t M>
  friend std::size_t ring_pop(SpscRing<U, M>& ring, std::type_identity_t<std::span<U>> out) noexcept;

 private:
  static constexpr std::uint64_t mask = N - 1;

  // Counters of entries ever pushed and popped; they wrap modulo 2^64 and
  // 0 <= head - tail <= N holds in wrapping arithmetic.
  alignas(64) std::atomic<std::uint64_t> head_{0};
  std::atomic<std::uint8_t> push_busy_{0};
  alignas(64) std::atomic<std::uint64_t> tail_{0};
  std::atomic<std::uint8_t> pop_busy_{0};
  alignas(64) std::array<T, N> slots_{};

  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
  static_assert(std::atomic<std::uint8_t>::is_always_lock_free);
};

// Stores up to entries.size() entries in order; returns how many were stored
// (0 when the ring is full or another push is running).
template <class T, std::size_t N>
std::size_t ring_push(SpscRing<T, N>& ring, std::type_identity_t<std::span<const T>> entries) noexcept {
  if (ring.push_busy_.exchange(1, std::memory_order_acquire) != 0) return 0;
  const std::uint64_t head = ring.head_.load(std::memory_order_relaxed);
  const std::uint64_t tail = ring.tail_.load(std::memory_order_acquire);
  const std::uint64_t free = tail - head + N;
  const std::size_t k = static_cast<std::size_t>(free < entries.size() ? free : entries.size());
  for (std::size_t i = 0; i < k; ++i) ring.slots_[(head + i) & SpscRing<T, N>::mask] = entries[i];
  ring.head_.store(head + k, std::memory_order_release);
  ring.push_busy_.store(0, std::memory_order_release);
  return k;
}

// Moves up to out.size() entries, oldest first; returns how many were moved
// (0 when the ring is empty or another pop is running).
template <class T, std::size_t N>
std::size_t ring_pop(SpscRing<T, N>& ring, std::type_identity_t<std::span<T>> out) noexcept {
  if (ring.pop_busy_.exchange(1, std::memory_order_acquire) != 0) return 0;
  const std::uint64_t tail = ring.tail_.load(std::memory_order_relaxed);
  const std::uint64_t head = ring.head_.load(std::memory_order_acquire);
  const std::uint64_t available = head - tail;
  const std::size_t k = static_cast<std::size_t>(available < out.size() ? available : out.size());
  for (std::size_t i = 0; i < k; ++i) out[i] = ring.slots_[(tail + i) & SpscRing<T, N>::mask];
  ring.tail_.store(tail + k, std::memory_order_release);
  ring.pop_busy_.store(0, std::memory_order_release);
  return k;
}

}  // namespace mln::sync
