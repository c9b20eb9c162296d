/*
 * Turns stream events into updates of a shared atomic health record, without locking.
 */
#include "core/device/device_callback.hpp"

namespace mln::device {

void count_output_stop(OutputHealth& health, const OutputStop& stop) noexcept {
  health.stops.fetch_add(1, std::memory_order_relaxed);
  // A negative length counts as 0; cast to unsigned, it would add a huge number.
  health.stopped_ns.fetch_add(static_cast<std::uint64_t>(std::max<std::int64_t>(stop.length.count(), 0)),
                              std::memory_order_relaxed);
  health.underruns_in_stops.fetch_add(stop.underruns, std::memory_order_relaxed);
}

ErrorCallback health_error_callback(std::shared_ptr<OutputHealth> health) {
  return [health = std::move(health)](const StreamError& error) {
    // Returns early, so an underrun never changes the status.
    if (error.kind == StreamError::Kind::Underrun) {
      health->underruns.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    const HealthStatus status =
        error.kind == StreamError::Kind::DeviceNotAvailable ? HealthStatus::DeviceLost : HealthStatus::BackendError;
    // The latest error overwrites an earlier status.
    health->status.store(static_cast<std::uint8_t>(status), std::memory_order_release);
  };
}

}  // namespace mln::device
