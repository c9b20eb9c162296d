#pragma once
// The shell's request for a repaint of the user interface: a shared callable
// with no arguments and no result. The worker, the playhead thread and
// playback each hold a copy; it may be called from any thread.

#include <functional>
#include <memory>
#include <utility>

namespace mln {

class RepaintNotifier {
 public:
  RepaintNotifier() = default;  // does nothing when called
  explicit RepaintNotifier(std::function<void()> request)
      : request_(std::make_shared<const std::function<void()>>(std::move(request))) {}

  void operator()() const {
    if (request_ && *request_) (*request_)();
  }

 private:
  std::shared_ptr<const std::function<void()>> request_;
};

}  // namespace mln
