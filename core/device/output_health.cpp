#include "core/device/output_health.hpp"

#include <utility>

namespace mln::device {

std::shared_ptr<OutputHealth> make_output_health(bool clock_check) {
  return std::make_shared<OutputHealth>(clock_check ? HealthStatus::ClockPending : HealthStatus::Healthy);
}

std::optional<std::string> health_message(std::uint8_t status) {
  switch (status) {
    case 0:
    case 4: return std::nullopt;
    case 1: return "audio output device is no longer available";
    case 2: return "audio output backend reported a stream error";
    case 3: return "audio output device is consuming samples without a playback clock";
    default: return "audio output stream reported an unknown error";
  }
}

// A std::mutex cannot be poisoned: a thread that throws while holding it
// releases it, so there is no "text dropped" branch here.
void set_health_message(OutputHealth& health, std::string text) {
  std::optional<std::string> previous;
  {
    std::lock_guard lock(health.message_mutex);
    previous = std::exchange(health.latest_message, std::move(text));
  }
}

std::optional<std::string> latest_health_message(OutputHealth& health) {
  std::lock_guard lock(health.message_mutex);
  return health.latest_message;
}

}  // namespace mln::device
