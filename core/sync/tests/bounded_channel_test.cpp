/*
 * Pins down how the bounded channel behaves when full, closed or out of senders. The first two
 * tests run on one thread, so timing cannot change their results; the last two set four sender
 * threads against one receiver.
 */
#include "core/sync/bounded_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace mln::sync {
namespace {

TEST(BoundedChannel, TrySendTellsFullFromClosed) {
  auto [tx, rx] = make_bounded_channel<int>(2);
  int a = 1, b = 2, c = 3;
  EXPECT_EQ(tx.try_send(a), SendStatus::Sent);
  EXPECT_EQ(tx.try_send(b), SendStatus::Sent);
  EXPECT_EQ(tx.try_send(c), SendStatus::Full);
  EXPECT_EQ(c, 3);  // handed back
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_EQ(tx.try_send(c), SendStatus::Sent);
  rx.close();
  int d = 4;
  EXPECT_EQ(tx.try_send(d), SendStatus::Closed);
  EXPECT_FALSE(tx.send(5));
}

TEST(BoundedChannel, ReceiverDrainsAfterTheLastSenderIsGone) {
  auto [tx, rx] = make_bounded_channel<int>(4);
  {
    auto second = tx;
    EXPECT_TRUE(second.send(1));
  }
  EXPECT_TRUE(tx.send(2));
  { auto gone = std::move(tx); }
  // No sender remains here, since the copy ended with its block and tx was moved into a temporary,
  // yet both queued values still come out in order.
  EXPECT_EQ(rx.receive(), 1);
  EXPECT_EQ(rx.receive(), 2);
  EXPECT_EQ(rx.receive(), std::nullopt);  // closed and empty: does not block
}

TEST(BoundedChannel, ClosingWakesBlockedSenders) {
  auto [tx, rx] = make_bounded_channel<int>(1);
  ASSERT_TRUE(tx.send(0));
  std::atomic<int> failed{0};
  std::vector<std::thread> senders;
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&, t = tx]() mutable {
      if (!t.send(1)) ++failed;
    });
  }
  // The sleep only makes it likely that the threads already block on the full slot; a send that
  // starts after the close fails too, so the count is 4 either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  rx.close();
  for (auto& s : senders) s.join();
  EXPECT_EQ(failed, 4);
}

TEST(BoundedChannel, StressManyProducersOneConsumer) {
  auto [tx, rx] = make_bounded_channel<int>(8);
  constexpr int per_thread = 5000;
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([t = tx]() mutable {
      for (int i = 0; i < per_thread; ++i) ASSERT_TRUE(t.send(i));
    });
  }
  { auto drop = std::move(tx); }
  long long sum = 0;
  int count = 0;
  // Ends only when the last sender is gone, so tx had to be dropped above; otherwise this loop
  // would block for good.
  while (auto v = rx.receive()) {
    sum += *v;
    ++count;
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(count, 4 * per_thread);
  // Each producer sends 0 to 4999, which adds up to 12497500, so four give 49990000.
  EXPECT_EQ(sum, 4LL * per_thread * (per_thread - 1) / 2);
}

}  // namespace
}  // namespace mln::sync
