/*
 * Checks a channel with no buffer to park a value in: a send finishes only when the value is
 * received or the receiver is gone. Where a send has to wait, it runs on its own thread, which
 * owns its sender handle, so the end of the thread also ends that sender. The receiving side then
 * learns from the missing senders that nothing more can come.
 */
#include "core/sync/rendezvous_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace mln::sync {
namespace {

using namespace std::chrono_literals;

TEST(RendezvousChannel, SendReturnsOnlyOnceReceived) {
  auto [tx, rx] = make_rendezvous_channel<int>();
  std::atomic<bool> returned{false};
  // Moving tx into the closure leaves no sender in the test body, which the last receive relies on
  // to come back empty.
  std::thread sender([&, t = std::move(tx)]() mutable {
    EXPECT_TRUE(t.send(7));
    returned = true;
  });
  // A thread slow to start cannot break the check below, as the flag is still false then.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(returned);
  EXPECT_EQ(rx.receive(), 7);
  sender.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(rx.receive(), std::nullopt);  // sender gone: does not block
}

TEST(RendezvousChannel, TimedAndNonBlockingReceivesGiveUp) {
  auto [tx, rx] = make_rendezvous_channel<int>();
  EXPECT_EQ(rx.try_receive(), std::nullopt);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(rx.receive_for(20ms), std::nullopt);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 20ms);
  EXPECT_TRUE(rx.has_senders());
  { auto gone = std::move(tx); }
  EXPECT_FALSE(rx.has_senders());
  EXPECT_EQ(rx.receive_for(10s), std::nullopt);  // returns at once
}

TEST(RendezvousChannel, SendFailsWhenTheReceiverIsGone) {
  auto [tx, rx] = make_rendezvous_channel<int>();
  std::atomic<int> result{-1};
  // The start value -1 sets a send that never finished apart from one that returned false.
  std::thread sender([&, t = std::move(tx)]() mutable { result = t.send(1) ? 1 : 0; });
  // If the send starts only after the close, it must fail as well, so the result does not depend
  // on timing.
  std::this_thread::sleep_for(20ms);
  rx.close();  // drops the receiver while the send is waiting
  sender.join();
  EXPECT_EQ(result, 0);

  auto [tx2, rx2] = make_rendezvous_channel<int>();
  { auto drop = std::move(rx2); }
  EXPECT_FALSE(tx2.send(2));
}

TEST(RendezvousChannel, ManySendersEachDeliverOnce) {
  auto [tx, rx] = make_rendezvous_channel<int>();
  constexpr int per_thread = 500;
  std::vector<std::thread> senders;
  for (int p = 0; p < 4; ++p) {
    senders.emplace_back([t = tx]() mutable {
      for (int i = 0; i < per_thread; ++i) ASSERT_TRUE(t.send(i));
    });
  }
  { auto drop = std::move(tx); }
  // The loop below ends only when no sender is left, so tx had to be dropped first; the four
  // copies go with their threads. A received 0 does not end it, since the test is on the optional
  // and not on the number.
  long long sum = 0;
  int count = 0;
  while (auto v = rx.receive()) {
    sum += *v;
    ++count;
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(count, 4 * per_thread);
  // Each thread sends 0..499, which adds up to 124750, so four give 499000; a lost or doubled
  // value would shift the count.
  EXPECT_EQ(sum, 4LL * per_thread * (per_thread - 1) / 2);
}

}  // namespace
}  // namespace mln::sync
