/*
 * Puts the service's worker behind the WorkerPort interface. start_worker_port starts the worker
 * and moves its handle into a port, which owns it and forwards every call to it.
 */
#include "app/state/worker_port.hpp"

#include <utility>

#include "engine/service/worker.hpp"

namespace mln::app {
namespace {

class ThreadWorkerPort final : public WorkerPort {
 public:
  explicit ThreadWorkerPort(service::WorkerHandle handle) : handle_(std::move(handle)) {}

  Result<void, TextError> submit(service::WorkerJob job) override {
    return service::submit_worker_job(handle_, std::move(job));
  }

  std::optional<service::WorkerEvent> take_event() override { return handle_.try_receive_event(); }

  std::function<void()> job_canceller() const override { return handle_.job_canceller(); }

 private:
  service::WorkerHandle handle_;
};

}  // namespace

std::unique_ptr<WorkerPort> start_worker_port(RepaintNotifier notifier) {
  auto handle = service::start_worker(std::move(notifier));
  // The reason is dropped here: the caller gets a null pointer and must test for it.
  if (!handle) return nullptr;
  return std::make_unique<ThreadWorkerPort>(std::move(*handle));
}

}  // namespace mln::app
