/*
 * Follows values from the owner's publish through the consumer's lease to the owner's reclaim. A
 * released value stays in its slot until the owner frees it, so the tests compare slot indexes and
 * live-object counts before and after each stage. The last test runs both sides on separate
 * threads.
 */
#include "core/sync/lease_mailbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/counting_allocator.hpp"

namespace mln::sync {
namespace {

// Both constructors count up and the destructor counts down, so a moved-from object counts until
// it is destroyed. A return to the starting count shows that nothing leaked.
struct Tracked {
  static inline std::atomic<int> alive{0};
  int value;
  explicit Tracked(int v) : value(v) { ++alive; }
  Tracked(Tracked&& o) noexcept : value(o.value) { ++alive; }
  ~Tracked() { --alive; }
};

TEST(LeaseMailbox, SlotCountDefaultsAndCap) {
  EXPECT_EQ(LeaseMailboxShared<int>(0).slot_count, 8u);
  EXPECT_EQ(LeaseMailboxShared<int>(3).slot_count, 3u);
  EXPECT_EQ(LeaseMailboxShared<int>(1000).slot_count, 64u);
}

TEST(LeaseMailbox, ClaimWithNothingPublishedGivesTheSlotBack) {
  auto [owner, consumer] = make_lease_mailbox<int>(1);
  // The failed claim must not keep the only slot, or the claim after the publish would fail.
  EXPECT_FALSE(claim_lease(consumer));
  lease_mailbox_publish(owner, 5);
  auto lease = claim_lease(consumer);  // the same single slot is free again
  ASSERT_TRUE(lease);
  EXPECT_EQ(*lease.value(), 5);
  EXPECT_EQ(lease.slot_index(), 0u);
}

TEST(LeaseMailbox, ReleasedLeasesAreFreedByTheOwnersReclaim) {
  const int before = Tracked::alive;
  auto [owner, consumer] = make_lease_mailbox<Tracked>(3);
  ASSERT_TRUE(lease_mailbox_publish(owner, Tracked(1)));
  auto first = claim_lease(consumer);
  ASSERT_TRUE(lease_mailbox_publish(owner, Tracked(2)));
  auto second = claim_lease(consumer);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second.slot_index(), 1u);
  {
    // Covers the consumer's releases alone, which must neither allocate nor free.
    test::AllocationCounter counter;
    release_lease(first);
    release_lease(first);  // twice does nothing
    second = {};            // dropping a lease releases it
    EXPECT_EQ(counter.frees(), 0u);
    EXPECT_EQ(counter.allocations(), 0u);
  }
  EXPECT_EQ(Tracked::alive, before + 2);  // parked in their slots
  EXPECT_EQ(reclaim_leases(owner), 2u);
  EXPECT_EQ(Tracked::alive, before);
  // Both slots are unclaimed again: three claims in a row succeed.
  for (int i = 0; i < 3; ++i) {
    lease_mailbox_publish(owner, Tracked(10 + i));
    auto lease = claim_lease(consumer);
    ASSERT_TRUE(lease);
    // Index 0 on every pass means that the slot released in one pass is usable again after the
    // next publish, with no explicit reclaim between them.
    EXPECT_EQ(lease.slot_index(), 0u);
  }
}

TEST(LeaseMailbox, ExhaustedSlotsLeaveTheNewestWaiting) {
  auto [owner, consumer] = make_lease_mailbox<int>(1);
  lease_mailbox_publish(owner, 1);
  auto held = claim_lease(consumer);
  ASSERT_TRUE(held);
  lease_mailbox_publish(owner, 2);
  // The refused claim must leave value 2 in place, as the claim after the reclaim expects it.
  EXPECT_FALSE(claim_lease(consumer));  // no free slot
  held = {};
  reclaim_leases(owner);
  auto next = claim_lease(consumer);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next.value(), 2);
}

TEST(LeaseMailbox, PublishAfterTheConsumerIsGoneFailsAndFrees) {
  const int before = Tracked::alive;
  auto [owner, consumer] = make_lease_mailbox<Tracked>(3);
  { auto gone = std::move(consumer); }
  EXPECT_TRUE(owner.consumer_closed());
  EXPECT_FALSE(lease_mailbox_publish(owner, Tracked(1)));
  EXPECT_EQ(Tracked::alive, before);
}

TEST(LeaseMailbox, StressOwnerAndConsumerThreads) {
  const int before = Tracked::alive;
  {
    auto [owner, consumer] = make_lease_mailbox<Tracked>(3);
    std::atomic<bool> done{false};
    std::thread audio([&, c = std::move(consumer)]() mutable {
      Lease<Tracked> kept;
      int last = -1;
      while (!done.load()) {
        if (auto lease = claim_lease(c)) {
          // Values may be skipped but must not repeat or go backwards; starting at -1 lets 0 pass.
          EXPECT_GT(lease.value()->value, last);
          last = lease.value()->value;
          // The old lease is still held while the new one is claimed, so two of the three slots
          // can be leased at once.
          kept = std::move(lease);  // releases the previous lease
        }
      }
    });
    for (int i = 0; i < 50000; ++i) lease_mailbox_publish(owner, Tracked(i));
    done = true;
    audio.join();
    reclaim_leases(owner);
  }
  // Both ends are gone by now, so even a value that was never claimed must have been freed.
  EXPECT_EQ(Tracked::alive, before);
}

}  // namespace
}  // namespace mln::sync
