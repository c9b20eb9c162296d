/*
 * Pins down the cancellation token's contract from a caller's side: when callbacks run, how often,
 * on which registrations, and what a throwing callback does. The single-threaded tests share a
 * pattern: register lambdas that bump local counters, cancel or drop in a chosen order, then
 * compare the counters and keys. Registrations are held in named variables or vectors because a
 * discarded one withdraws its callback at once. The last test runs registration, dropping and
 * cancelling against each other on real threads and checks the same run-once rule.
 */
#include "core/cancel/cancellation_token.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mln::cancel {
namespace {

TEST(CancellationToken, FirstCancelRunsEachCallbackOnceAfterTheFlagIsSet) {
  const CancellationToken token = new_cancel_token();
  const CancellationToken copy = token;
  int calls[3] = {0, 0, 0};
  bool saw_flag[3] = {false, false, false};
  std::vector<CancelRegistration> registrations;
  for (int i = 0; i < 3; ++i) {
    registrations.push_back(token.register_cancel_callback([&, i] {
      ++calls[i];
      // Holds because request_cancel sets the flag before it takes the callbacks out of the map.
      saw_flag[i] = token.is_cancelled();
    }));
  }
  EXPECT_FALSE(copy.is_cancelled());
  EXPECT_TRUE(copy.request_cancel());
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_FALSE(token.request_cancel());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i], 1) << i;
    EXPECT_TRUE(saw_flag[i]) << i;
  }
  // Registrations dropped after the cancel find nothing to remove.
  registrations.clear();
}

TEST(CancellationToken, RegisteringOnACancelledTokenRunsAtOnce) {
  const CancellationToken token;
  token.request_cancel();
  int calls = 0;
  CancelRegistration registration = token.register_cancel_callback([&] { ++calls; });
  EXPECT_EQ(calls, 1);
  // The callback never entered the map, so there is no key, and neither the drop nor the second
  // cancel has anything to act on.
  EXPECT_FALSE(registration.key().has_value());
  registration.drop();
  token.request_cancel();
  EXPECT_EQ(calls, 1);
}

TEST(CancellationToken, DroppedRegistrationIsNotCalled) {
  const CancellationToken token;
  int dropped_calls = 0;
  int kept_calls = 0;
  {
    CancelRegistration dropped = token.register_cancel_callback([&] { ++dropped_calls; });
  }
  CancelRegistration explicitly = token.register_cancel_callback([&] { ++dropped_calls; });
  explicitly.drop();
  // The first drop cleared both key and token, so the second returns before locking anything.
  explicitly.drop();
  CancelRegistration kept = token.register_cancel_callback([&] { ++kept_calls; });
  CancelRegistration moved = std::move(kept);
  // Moving empties the source; a key left behind would let the destructor of `kept` withdraw the
  // callback that `moved` now owns.
  EXPECT_FALSE(kept.key().has_value());
  token.request_cancel();
  EXPECT_EQ(dropped_calls, 0);
  EXPECT_EQ(kept_calls, 1);
}

TEST(CancellationToken, KeysCountFromOneAndRunAtOnceRegistrationsHoldNone) {
  const CancellationToken token;
  CancelRegistration a = token.register_cancel_callback([] {});
  CancelRegistration b = token.register_cancel_callback([] {});
  a.drop();
  CancelRegistration c = token.register_cancel_callback([] {});
  // The three registrations took keys 1, 2 and 3; dropping `a` does not give key 1 back.
  EXPECT_EQ(b.key(), std::optional<std::uint64_t>(2));
  EXPECT_EQ(c.key(), std::optional<std::uint64_t>(3));
  EXPECT_FALSE(a.key().has_value());

  const CancellationToken cancelled;
  cancelled.request_cancel();
  CancelRegistration first = cancelled.register_cancel_callback([] {});
  CancelRegistration second = cancelled.register_cancel_callback([] {});
  EXPECT_FALSE(first.key().has_value());
  EXPECT_FALSE(second.key().has_value());
}

TEST(CancellationToken, LastHandleGoneDropsCallbacksUncalled) {
  int calls = 0;
  CancelRegistration registration;
  {
    const CancellationToken token;
    // Move assignment carries the registration out of the block, so it outlives the only token
    // handle.
    registration = token.register_cancel_callback([&] { ++calls; });
    EXPECT_TRUE(registration.key().has_value());
  }
  // The registration holds just a weak pointer, which no longer locks, so drop returns without
  // looking for a map entry.
  registration.drop();
  EXPECT_EQ(calls, 0);
}

TEST(CancellationToken, CallbackMayRegisterDuringCancelWithoutDeadlock) {
  const CancellationToken token;
  int inner_calls = 0;
  std::optional<CancelRegistration> inner;
  CancelRegistration outer = token.register_cancel_callback([&] {
    // Runs while the outer request_cancel is still on the stack. The mutex is already released and
    // the flag set, so the inner callback runs at once instead of waiting for a lock its own
    // thread holds.
    inner.emplace(token.register_cancel_callback([&] { ++inner_calls; }));
  });
  EXPECT_TRUE(token.request_cancel());
  EXPECT_EQ(inner_calls, 1);
  ASSERT_TRUE(inner.has_value());
  EXPECT_FALSE(inner->key().has_value());
}

TEST(CancellationToken, ThrowingCallbackDoesNotStopTheOthers) {
  const CancellationToken token;
  int calls = 0;
  std::vector<CancelRegistration> registrations;
  registrations.push_back(token.register_cancel_callback([&] { ++calls; }));
  registrations.push_back(
      token.register_cancel_callback([] { throw std::runtime_error("abort failed"); }));
  registrations.push_back(token.register_cancel_callback([&] { ++calls; }));
  registrations.push_back(
      token.register_cancel_callback([] { throw std::logic_error("second failure"); }));
  registrations.push_back(token.register_cancel_callback([&] { ++calls; }));
  // Callbacks run in unspecified order, so either exception may be the first; only their common
  // base can be expected.
  EXPECT_THROW(token.request_cancel(), std::exception);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_FALSE(token.request_cancel());
}

TEST(CancellationToken, ThrowingCallbackOnCancelledTokenLeavesRegistration) {
  const CancellationToken token;
  token.request_cancel();
  EXPECT_THROW((void)token.register_cancel_callback([] { throw std::runtime_error("x"); }),
               std::runtime_error);
}

// Many threads register, drop and cancel at once. Every callback whose
// registration is still held when the cancel happens runs exactly once;
// none runs twice; exactly one cancel wins.
TEST(CancellationToken, RacingRegisterDropAndCancelRunEachCallbackExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 400;
  for (int round = 0; round < 20; ++round) {
    const CancellationToken token;
    std::vector<std::atomic<int>> kept_calls(kThreads * kPerThread);
    std::vector<std::atomic<int>> dropped_calls(kThreads * kPerThread);
    std::atomic<int> cancel_wins{0};
    // Counts 8 registering threads plus 2 cancelling ones; a thread missing from this total would
    // leave the others blocked.
    std::barrier start(kThreads + 2);
    // Each thread appends to its own inner vector, so no lock is needed.
    std::vector<std::vector<CancelRegistration>> kept(kThreads);

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int i = 0; i < kPerThread; ++i) {
          // Gives each callback its own counter: thread 2, step 5 uses slot 805, and the highest
          // is 3199.
          const int slot = t * kPerThread + i;
          kept[t].push_back(token.register_cancel_callback([&, slot] { ++kept_calls[slot]; }));
          CancelRegistration dropped =
              token.register_cancel_callback([&, slot] { ++dropped_calls[slot]; });
          // Drop does not wait for a callback that the cancel has already taken, so the counters
          // must outlive the join below.
          dropped.drop();
        }
      });
    }
    for (int c = 0; c < 2; ++c) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        std::this_thread::yield();
        if (token.request_cancel()) ++cancel_wins;
      });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(cancel_wins.load(), 1);
    for (int slot = 0; slot < kThreads * kPerThread; ++slot) {
      // One call is due whether the registration came before the cancel, which then ran it, or
      // after, when it ran on registering.
      ASSERT_EQ(kept_calls[slot].load(), 1) << "round " << round << " slot " << slot;
      // A drop may come after the cancel already ran the callback.
      ASSERT_LE(dropped_calls[slot].load(), 1) << "round " << round << " slot " << slot;
    }
  }
}

}  // namespace
}  // namespace mln::cancel
