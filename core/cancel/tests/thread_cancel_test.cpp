/*
 * Checks that a poll sees only the innermost token of its own thread, and that a step's mark can
 * be read from another thread. The token tests nest scopes on one thread and cancel by hand. The
 * step test moves a worker through a phase counter, so each check runs while the worker is held at
 * a known point.
 */
#include "core/cancel/thread_cancel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace mln::cancel {
namespace {

TEST(ThreadCancelScope, PollsTheInstalledTokenOnItsOwnThreadOnly) {
  EXPECT_FALSE(thread_cancelled());
  EXPECT_NO_THROW(interruption_point());
  const CancellationToken outer = new_cancel_token();
  const CancellationToken inner = new_cancel_token();
  {
    const ThreadCancelScope scope(outer);
    {
      const ThreadCancelScope nested(inner);
      outer.request_cancel();
      EXPECT_FALSE(thread_cancelled()) << "the innermost scope's token counts";
    }
    EXPECT_TRUE(thread_cancelled()) << "the outer token is back";
    EXPECT_THROW(interruption_point(), Interrupted);
    // Starts as true, so the check below passes only if the other thread really wrote false.
    bool other_thread_saw = true;
    std::thread([&] { other_thread_saw = thread_cancelled(); }).join();
    EXPECT_FALSE(other_thread_saw);
  }
  EXPECT_FALSE(thread_cancelled());
}

TEST(ThreadCancelScope, InterruptedPassesHandlersOfStdException) {
  const CancellationToken token = new_cancel_token();
  const ThreadCancelScope scope(token);
  token.request_cancel();
  bool degraded = false;
  const auto library_step = [&] {
    try {
      interruption_point();
    } catch (const std::exception&) {
      degraded = true;
    }
  };
  EXPECT_THROW(library_step(), Interrupted);
  EXPECT_FALSE(degraded);
}

TEST(UncancellableStep, MarksItsThreadWhileItLasts) {
  std::atomic<int> phase{0};
  std::thread worker([&] {
    {
      const UncancellableStep step;
      {
        const UncancellableStep nested;
      }
      // Set only after the nested step has ended, so the check sees what the outer step alone
      // leaves behind.
      phase = 1;
      while (phase.load() == 1) std::this_thread::yield();
    }
    phase = 3;
  });
  while (phase.load() != 1) std::this_thread::yield();
  EXPECT_TRUE(in_uncancellable_step(worker.get_id())) << "the nested step's end leaves the outer one";
  EXPECT_FALSE(in_uncancellable_step(std::this_thread::get_id()));
  const std::thread::id id = worker.get_id();
  // Lets the worker leave its step; phase 3 is set after the destructor has run, so the mark must
  // be gone once it is seen.
  phase = 2;
  while (phase.load() != 3) std::this_thread::yield();
  EXPECT_FALSE(in_uncancellable_step(id));
  worker.join();
}

}  // namespace
}  // namespace mln::cancel
