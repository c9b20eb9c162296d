#pragma once
// The one way to stop long work early: a shared flag that loops poll, plus
// callbacks that run once, on the cancelling thread, when it is set (used to
// abort a model run without waiting for it to return).
//
// Thread: any, for every function here.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace mln::cancel {

using CancelCallback = std::function<void()>;

namespace detail {
struct TokenState;
}

class CancelRegistration;

// A shared handle: copies refer to the same token. The token lives while any
// handle does; registrations do not keep it alive.
class CancellationToken {
 public:
  // A fresh token: live, no callbacks, next key 1.
  CancellationToken();

  // One atomic read, no lock: cheap enough for sample loops.
  bool is_cancelled() const noexcept;

  // Sets the flag and runs every registered callback once on this thread,
  // outside the token's lock. Returns false, doing nothing, when the token
  // was already cancelled. A throwing callback does not stop the others:
  // all run, then the first exception is rethrown (the token stays
  // cancelled).
  bool request_cancel() const;

  // Arranges for `callback` to run once on cancel; on a cancelled token it
  // runs at once on this thread, before this returns (its exception, if
  // any, leaves here).
  [[nodiscard]] CancelRegistration register_cancel_callback(CancelCallback callback) const;

  friend bool operator==(const CancellationToken& a, const CancellationToken& b) noexcept {
    return a.state_ == b.state_;
  }

 private:
  std::shared_ptr<detail::TokenState> state_;
};

CancellationToken new_cancel_token();

// Withdraws its callback when dropped, unless the callback already ran or
// the token is gone. Move-only.
class CancelRegistration {
 public:
  CancelRegistration() noexcept = default;
  CancelRegistration(CancelRegistration&& other) noexcept;
  CancelRegistration& operator=(CancelRegistration&& other) noexcept;
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;
  ~CancelRegistration();

  // Present while the callback sits in the token's map; absent when it ran
  // at registration time or after drop().
  std::optional<std::uint64_t> key() const noexcept { return key_; }

  // Withdraws the callback now; later calls and the destructor do nothing.
  void drop() noexcept;

 private:
  friend class CancellationToken;
  CancelRegistration(std::uint64_t key, std::weak_ptr<detail::TokenState> token) noexcept
      : key_(key), token_(std::move(token)) {}

  std::optional<std::uint64_t> key_;
  std::weak_ptr<detail::TokenState> token_;
};

}  // namespace mln::cancel
