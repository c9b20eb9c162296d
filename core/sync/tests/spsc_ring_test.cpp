/*
 * Checks a fixed-size ring between one producer and one consumer: how much of a slice moves when
 * room or entries run short, and that order holds across threads.
 */
#include "core/sync/spsc_ring.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace mln::sync {
namespace {

using Ring = SpscRing<std::uintptr_t, 4>;

TEST(SpscRing, PushAndPopMoveWholeSlicesInOrder) {
  Ring ring;
  const std::uintptr_t in[] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(ring_push(ring, std::span<const std::uintptr_t>(in, 0)), 0u);
  // A push takes what fits and reports it: 1 to 4 go in, while 5 and 6 stay with the caller.
  EXPECT_EQ(ring_push(ring, std::span<const std::uintptr_t>(in)), 4u);  // capacity 4
  EXPECT_EQ(ring_push(ring, std::span<const std::uintptr_t>(in)), 0u);  // full

  std::uintptr_t out[3] = {};
  EXPECT_EQ(ring_pop(ring, std::span(out)), 3u);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[2], 3u);
  // One entry, 4, is left, so 5 and 6 fit; six entries have then passed through four slots, which
  // makes the positions wrap.
  EXPECT_EQ(ring_push(ring, std::span<const std::uintptr_t>(in + 4, 2)), 2u);
  EXPECT_EQ(ring_pop(ring, std::span(out)), 3u);
  EXPECT_EQ(out[0], 4u);
  EXPECT_EQ(out[1], 5u);
  EXPECT_EQ(out[2], 6u);
  EXPECT_EQ(ring_pop(ring, std::span(out)), 0u);  // empty
}

// One producer and one consumer thread: every entry arrives once, in order.
TEST(SpscRing, ConcurrentProducerAndConsumerKeepOrder) {
  SpscRing<std::uintptr_t, 8> ring;
  constexpr std::uintptr_t count = 200000;
  std::thread producer([&] {
    std::uintptr_t next = 1;
    while (next <= count) {
      // A full ring returns 0 and leaves next as it is, so the same value is tried again.
      if (ring_push(ring, std::span<const std::uintptr_t>(&next, 1)) == 1) ++next;
    }
  });
  std::uintptr_t expected = 1;
  // Five does not divide the capacity of eight, so full batches start at shifting slots.
  std::uintptr_t batch[5];
  while (expected <= count) {
    const std::size_t n = ring_pop(ring, std::span(batch));
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(batch[i], expected++);
  }
  producer.join();
}

}  // namespace
}  // namespace mln::sync
