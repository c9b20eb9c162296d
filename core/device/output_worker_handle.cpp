/*
 * Owns the worker thread and makes sure it has been told to stop before anything waits for it.
 * Destruction, move assignment and an explicit stop all go through one release function.
 */
#include "core/device/output_worker_handle.hpp"

#include <utility>

namespace mln::device {

OutputWorkerHandle::OutputWorkerHandle(ReleaseSender release, StartupInfo startup,
                                       std::shared_ptr<OutputHealth> health, std::thread worker)
    : release_(std::move(release)), startup_(std::move(startup)), health_(std::move(health)) {
  if (worker.joinable()) worker_.emplace(std::move(worker));
}

OutputWorkerHandle& OutputWorkerHandle::operator=(OutputWorkerHandle&& other) noexcept {
  if (this != &other) {
    // The current worker must end first: assigning over a joinable std::thread terminates the
    // process.
    release_output_worker(*this);
    release_ = std::move(other.release_);
    startup_ = std::move(other.startup_);
    health_ = std::move(other.health_);
    worker_ = std::move(other.worker_);
    // A moved-from optional still holds an empty thread.
    other.worker_.reset();
  }
  return *this;
}

OutputWorkerHandle::~OutputWorkerHandle() { release_output_worker(*this); }

void release_output_worker(OutputWorkerHandle& handle) noexcept {
  handle.release_.release();
  if (!handle.worker_) return;
  // Taken out of the handle before joining, so a second release finds no worker and returns.
  std::thread worker = std::move(*handle.worker_);
  handle.worker_.reset();
  // A worker that ended abnormally has nothing left to report here.
  if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
  else if (worker.joinable()) worker.detach();
}

void stop_output_worker(OutputWorkerHandle handle) noexcept { release_output_worker(handle); }

}  // namespace mln::device
