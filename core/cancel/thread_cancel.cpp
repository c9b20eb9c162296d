/*
 * Holds the current token as a thread-local pointer and the running steps as a list of thread ids
 * behind a mutex, because other threads ask about them. Each scope saves the pointer it replaces,
 * so scopes must end in reverse order on the thread that made them.
 */
#include "core/cancel/thread_cancel.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace mln::cancel {
namespace {

thread_local const CancellationToken* t_token = nullptr;

// Threads inside an uncancellable step, once per step (steps may nest).
std::mutex g_steps_mutex;
std::vector<std::thread::id> g_steps;

}  // namespace

ThreadCancelScope::ThreadCancelScope(const CancellationToken& token) noexcept : previous_(t_token) {
  // Only the address is kept: the token must outlive the scope.
  t_token = &token;
}

ThreadCancelScope::~ThreadCancelScope() { t_token = previous_; }

bool thread_cancelled() noexcept { return t_token != nullptr && t_token->is_cancelled(); }

void interruption_point() {
  if (thread_cancelled()) throw Interrupted{};
}

UncancellableStep::UncancellableStep() {
  const std::lock_guard lock(g_steps_mutex);
  g_steps.push_back(std::this_thread::get_id());
}

UncancellableStep::~UncancellableStep() {
  const std::lock_guard lock(g_steps_mutex);
  const auto it = std::find(g_steps.begin(), g_steps.end(), std::this_thread::get_id());
  // Removes a single entry, so a thread with two nested steps stays listed until the outer one
  // ends.
  if (it != g_steps.end()) g_steps.erase(it);
}

bool in_uncancellable_step(std::thread::id thread) noexcept {
  const std::lock_guard lock(g_steps_mutex);
  return std::find(g_steps.begin(), g_steps.end(), thread) != g_steps.end();
}

}  // namespace mln::cancel
