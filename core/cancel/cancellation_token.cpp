#include "core/cancel/cancellation_token.hpp"

#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mln::cancel {
namespace detail {

// A std::mutex cannot be left "poisoned" by a throwing holder: lock_guard
// releases it during unwinding, so every operation simply locks.
struct TokenState {
  std::atomic<std::uint64_t> next_key{1};
  std::mutex mutex;
  // Iteration order is unspecified, and so is the order callbacks run in.
  std::unordered_map<std::uint64_t, std::shared_ptr<CancelCallback>> callbacks;
  std::atomic<bool> cancelled{false};
};

}  // namespace detail

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

CancellationToken::CancellationToken() : state_(std::make_shared<detail::TokenState>()) {}

CancellationToken new_cancel_token() { return CancellationToken(); }

bool CancellationToken::is_cancelled() const noexcept {
  return state_->cancelled.load(std::memory_order_acquire);
}

bool CancellationToken::request_cancel() const {
  if (state_->cancelled.exchange(true, std::memory_order_acq_rel)) return false;

  std::unordered_map<std::uint64_t, std::shared_ptr<CancelCallback>> taken;
  {
    std::lock_guard lock(state_->mutex);
    taken.swap(state_->callbacks);
  }
  std::vector<std::shared_ptr<CancelCallback>> pending;
  pending.reserve(taken.size());
  for (auto& entry : taken) pending.push_back(std::move(entry.second));
  taken.clear();

  // One failing callback must not leave a model run going: run them all,
  // then report the first failure.
  std::exception_ptr first_failure;
  for (auto& callback : pending) {
    try {
      (*callback)();
    } catch (...) {
      if (!first_failure) first_failure = std::current_exception();
    }
    callback.reset();
  }
  if (first_failure) std::rethrow_exception(first_failure);
  return true;
}

CancelRegistration CancellationToken::register_cancel_callback(CancelCallback callback) const {
  auto shared = std::make_shared<CancelCallback>(std::move(callback));
  // Taken before the lock, and used up even when the callback runs at once.
  const std::uint64_t key = state_->next_key.fetch_add(1, std::memory_order_relaxed);
  {
    std::unique_lock lock(state_->mutex);
    // The flag is read under the lock request_cancel takes after setting it,
    // so a racing registration is either taken out by the cancel or sees the
    // flag here: the callback runs exactly once either way.
    if (!state_->cancelled.load(std::memory_order_acquire)) {
      state_->callbacks.emplace(key, std::move(shared));
      return CancelRegistration(key, state_);
    }
  }
  (*shared)();
  return CancelRegistration();
}

CancelRegistration::CancelRegistration(CancelRegistration&& other) noexcept
    : key_(std::exchange(other.key_, std::nullopt)), token_(std::move(other.token_)) {
  other.token_.reset();
}

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
  if (this != &other) {
    drop();
    key_ = std::exchange(other.key_, std::nullopt);
    token_ = std::move(other.token_);
    other.token_.reset();
  }
  return *this;
}

CancelRegistration::~CancelRegistration() { drop(); }

void CancelRegistration::drop() noexcept {
  std::shared_ptr<detail::TokenState> state = token_.lock();
  token_.reset();
  const std::optional<std::uint64_t> key = std::exchange(key_, std::nullopt);
  if (!state || !key) return;
  std::shared_ptr<CancelCallback> removed;
  {
    std::lock_guard lock(state->mutex);
    auto it = state->callbacks.find(*key);
    if (it != state->callbacks.end()) {
      removed = std::move(it->second);
      state->callbacks.erase(it);
    }
  }
  // The callback (and possibly the last handle on the token) goes outside
  // the lock: its destructor may touch the token.
}

}  // namespace mln::cancel
