#pragma once
// What the owner of a running output keeps: the release end of the worker's
// channel, what the worker reported at start, the shared health record and
// the worker thread. Releasing signals, then joins; dropping releases first.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/device/output_health.hpp"
#include "core/device/release_channel.hpp"

namespace mln::device {

// What the worker reports once its stream runs.
struct StartupInfo {
  std::string device_name;
  std::uint32_t sample_rate = 0;
  std::uint32_t buffer_frames = 0;  // as requested from the device
  std::uint16_t channels = 0;
  friend bool operator==(const StartupInfo&, const StartupInfo&) = default;
};

class OutputWorkerHandle {
 public:
  OutputWorkerHandle(ReleaseSender release, StartupInfo startup, std::shared_ptr<OutputHealth> health,
                     std::thread worker);
  OutputWorkerHandle(OutputWorkerHandle&&) noexcept = default;
  OutputWorkerHandle& operator=(OutputWorkerHandle&& other) noexcept;
  OutputWorkerHandle(const OutputWorkerHandle&) = delete;
  OutputWorkerHandle& operator=(const OutputWorkerHandle&) = delete;
  ~OutputWorkerHandle();

  const StartupInfo& startup() const noexcept { return startup_; }
  // The output's health; the owner reads its status and message.
  const std::shared_ptr<OutputHealth>& health() const noexcept { return health_; }

 private:
  friend void release_output_worker(OutputWorkerHandle& handle) noexcept;

  ReleaseSender release_;
  StartupInfo startup_;
  std::shared_ptr<OutputHealth> health_;
  std::optional<std::thread> worker_;
};

// Sends the release signal (a worker that already ended is fine), then joins
// the worker if it was not joined yet. Harmless twice.
// Thread: the owner's. Realtime-safe: no.
void release_output_worker(OutputWorkerHandle& handle) noexcept;

// Releases, then drops the handle and everything it shares.
void stop_output_worker(OutputWorkerHandle handle) noexcept;

}  // namespace mln::device
