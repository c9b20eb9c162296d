#include "core/device/device_callback.hpp"

namespace mln::device {

ErrorCallback health_error_callback(std::shared_ptr<OutputHealth> health) {
  return [health = std::move(health)](const StreamError& error) {
    const HealthStatus status =
        error.kind == StreamError::Kind::DeviceNotAvailable ? HealthStatus::DeviceLost : HealthStatus::BackendError;
    health->status.store(static_cast<std::uint8_t>(status), std::memory_order_release);
  };
}

}  // namespace mln::device
