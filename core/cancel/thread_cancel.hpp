#pragma once
// The token of the work the current thread is doing, for code too deep to be
// handed one: a decode loop inside the codec, the frame loops of the tempo
// and chord analyses. Whoever starts the work installs its token for the
// thread; the loops poll it at their block boundaries.
//
//   ThreadCancelScope     installs a token on this thread until it ends
//   thread_cancelled      whether this thread's work was cancelled
//   interruption_point    throws Interrupted once it was
//   UncancellableStep     marks a step that polls nothing and cannot be stopped
//   in_uncancellable_step whether a thread is inside such a step now
//
// Interrupted deliberately derives from nothing, so that the handlers of a
// library that degrade on std::exception let it pass; the scope's owner
// catches it and reports the work as cancelled. With no scope installed,
// nothing is ever cancelled here and nothing throws.
//
// Thread: the scope, the polls and the step mark belong to the calling
// thread; in_uncancellable_step may be asked from any.

#include <thread>

#include "core/cancel/cancellation_token.hpp"

namespace mln::cancel {

struct Interrupted {};

class ThreadCancelScope {
 public:
  explicit ThreadCancelScope(const CancellationToken& token) noexcept;
  ~ThreadCancelScope();
  ThreadCancelScope(const ThreadCancelScope&) = delete;
  ThreadCancelScope& operator=(const ThreadCancelScope&) = delete;

 private:
  const CancellationToken* previous_;
};

// One thread-local read and, inside a scope, one atomic read.
bool thread_cancelled() noexcept;

// Throws Interrupted when this thread's work was cancelled.
void interruption_point();

// A step that polls no token and that nothing can stop from outside (a model
// session being created), and that writes nothing a quick exit could leave
// half done: whoever waits for the thread at exit may stop waiting for it.
class UncancellableStep {
 public:
  UncancellableStep();
  ~UncancellableStep();
  UncancellableStep(const UncancellableStep&) = delete;
  UncancellableStep& operator=(const UncancellableStep&) = delete;
};

bool in_uncancellable_step(std::thread::id thread) noexcept;

}  // namespace mln::cancel
