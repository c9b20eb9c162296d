#include "core/sync/mailbox.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/counting_allocator.hpp"

namespace mln::sync {
namespace {

// Counts live instances so tests can see who frees what.
struct Tracked {
  static inline std::atomic<int> alive{0};
  int value;
  explicit Tracked(int v) : value(v) { ++alive; }
  Tracked(Tracked&& o) noexcept : value(o.value) { ++alive; }
  ~Tracked() { --alive; }
};

TEST(Mailbox, OnlyTheNewestValueSurvives) {
  {
    auto [producer, consumer] = make_mailbox<Tracked>();
    EXPECT_EQ(take_latest(consumer), nullptr);  // nothing published
    mailbox_publish(producer, Tracked(1));
    mailbox_publish(producer, Tracked(2));  // frees the unread first value
    EXPECT_EQ(Tracked::alive, 1);
    Tracked* taken = take_latest(consumer);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->value, 2);
    return_taken(consumer, taken);
    EXPECT_EQ(take_latest(consumer), nullptr);
    EXPECT_EQ(Tracked::alive, 1);  // waits in the return ring
    mailbox_publish(producer, Tracked(3));  // frees the returned value
    EXPECT_EQ(Tracked::alive, 1);
  }
  EXPECT_EQ(Tracked::alive, 0);  // the shared part frees the unread value
}

TEST(Mailbox, ConsumerNeverAllocatesOrFrees) {
  auto [producer, consumer] = make_mailbox<Tracked>();
  for (int round = 0; round < 20; ++round) {
    mailbox_publish(producer, Tracked(round));
    test::AllocationCounter counter;
    Tracked* taken = take_latest(consumer);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->value, round);
    return_taken(consumer, taken);
    EXPECT_EQ(take_latest(consumer), nullptr);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.frees(), 0u);
  }
}

// With the return ring full, a used value is held and no newer value is taken
// until the producer drains the ring.
TEST(Mailbox, FullReturnRingHoldsTheUsedValue) {
  auto shared = std::make_shared<MailboxShared<Tracked>>();
  MailboxProducer<Tracked> producer(shared);
  MailboxConsumer<Tracked> consumer(shared);
  Tracked* filler[mailbox_return_slots];
  for (auto& f : filler) f = new Tracked(-1);
  ASSERT_EQ(ring_push(shared->returns, std::span<Tracked* const>(filler)), mailbox_return_slots);

  shared->latest.store(new Tracked(7));
  Tracked* taken = take_latest(consumer);
  ASSERT_NE(taken, nullptr);
  return_taken(consumer, taken);  // ring full: held
  shared->latest.store(new Tracked(8));
  EXPECT_EQ(take_latest(consumer), nullptr);  // cannot hand back, takes nothing

  EXPECT_EQ(reclaim_returned(producer), mailbox_return_slots);
  Tracked* next = take_latest(consumer);  // hands back the held value first
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->value, 8);
  return_taken(consumer, next);
}

TEST(Mailbox, StressProducerAndConsumerThreads) {
  const int before = Tracked::alive;
  {
    auto [producer, consumer] = make_mailbox<Tracked>();
    std::atomic<bool> done{false};
    std::thread audio([&, c = std::move(consumer)]() mutable {
      int last = -1;
      while (!done.load()) {
        if (Tracked* t = take_latest(c)) {
          EXPECT_GT(t->value, last);  // values only move forward
          last = t->value;
          return_taken(c, t);
        }
      }
    });
    for (int i = 0; i < 50000; ++i) mailbox_publish(producer, Tracked(i));
    done = true;
    audio.join();
  }
  EXPECT_EQ(Tracked::alive, before);  // nothing leaked, nothing freed twice
}

}  // namespace
}  // namespace mln::sync
