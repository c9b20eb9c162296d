/*
 * Implements both ends of a one-shot signal that share one ReleaseState. The sender either sets
 * released or, when dropped, clears sender_alive; both changes are made under the mutex and wake
 * the receiver, whose waits end on either. An end emptied by a move has no state: such a sender
 * reports false, and such a receiver counts as released.
 */
#include "core/device/release_channel.hpp"

namespace mln::device {

ReleaseSender& ReleaseSender::operator=(ReleaseSender&& other) noexcept {
  if (this != &other) {
    // Dropping first tells the old channel that its sender is gone, so a receiver waiting there
    // wakes.
    drop();
    state_ = std::move(other.state_);
  }
  return *this;
}

bool ReleaseSender::release() noexcept {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return false;
  state_->released = true;
  state_->changed.notify_all();
  return true;
}

void ReleaseSender::drop() noexcept {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
    state_->changed.notify_all();
  }
  // The scope above has unlocked by now; this reset may free the state together with its mutex.
  state_.reset();
}

ReleaseReceiver& ReleaseReceiver::operator=(ReleaseReceiver&& other) noexcept {
  if (this != &other) {
    drop();
    state_ = std::move(other.state_);
  }
  return *this;
}

void ReleaseReceiver::wait() {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->released || !state_->sender_alive; });
}

bool ReleaseReceiver::wait_for(std::chrono::nanoseconds timeout) {
  if (!state_) return true;
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->released || !state_->sender_alive; });
}

bool ReleaseReceiver::released() {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->released || !state_->sender_alive;
}

void ReleaseReceiver::drop() noexcept {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
  }
  state_.reset();
}

std::pair<ReleaseSender, ReleaseReceiver> make_release_channel() {
  auto state = std::make_shared<ReleaseState>();
  return {ReleaseSender(state), ReleaseReceiver(state)};
}

}  // namespace mln::device
