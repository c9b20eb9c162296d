/*
 * Settles which device to play on and how to configure it, in two separate steps that share no
 * state. Failures come back as AudioCoreError values. The steps differ in strictness: a name that
 * matches nothing is an error and does not fall back to the default device, whereas a rate that no
 * range covers quietly yields the default configuration.
 */
#include "core/device/device_selection.hpp"

#include <fmt/format.h>

#include <vector>

namespace mln::device {

std::expected<std::unique_ptr<OutputDevice>, AudioCoreError> select_output_device(
    AudioBackend& backend, const std::optional<std::string>& name) {
  if (!name) {
    auto device = backend.default_output_device();
    if (!device) return std::unexpected(AudioCoreError::device("no default output device available"));
    return device;
  }
  auto devices = backend.output_devices();
  if (!devices) {
    return std::unexpected(
        AudioCoreError::device(fmt::format("could not enumerate output devices: {}", devices.error())));
  }
  std::vector<std::string> kept;
  for (auto& device : *devices) {
    std::string device_name = device->name();
    if (device_name == *name) return std::move(device);
    // Names passed over serve only the error text. The scan goes on once the list is full, so a
    // match in tenth place is still found.
    if (kept.size() < listed_device_names) kept.push_back(std::move(device_name));
  }
  return std::unexpected(AudioCoreError::device(device_not_found_error(*name, kept)));
}

std::string device_not_found_error(const std::string& requested, std::span<const std::string> kept) {
  if (kept.empty()) return fmt::format("output device not found: {}", requested);
  // Applied again for callers that pass a longer span: ten names print as the first eight.
  if (kept.size() > listed_device_names) kept = kept.first(listed_device_names);
  return fmt::format("output device not found: {}; available output devices: {}", requested,
                     fmt::join(kept, ", "));
}

std::expected<DeviceOutputConfig, AudioCoreError> choose_output_config(
    OutputDevice& device, std::optional<std::uint32_t> preferred_rate) {
  auto fallback = device.default_output_config();
  if (!fallback) {
    return std::unexpected(
        AudioCoreError::device(fmt::format("could not read the default output format: {}", fallback.error())));
  }
  if (!preferred_rate || *preferred_rate == fallback->sample_rate) return *fallback;
  const std::uint32_t rate = *preferred_rate;
  // A device that cannot list its ranges still plays its default.
  auto ranges = device.supported_output_configs();
  if (!ranges) return *fallback;
  const SupportedOutputRange* first_covering = nullptr;
  for (const SupportedOutputRange& range : *ranges) {
    // Both bounds are inclusive, so 48000 fits a range of 44100 to 48000.
    if (range.min_sample_rate > rate || rate > range.max_sample_rate) continue;
    if (range.channels == fallback->channels && range.sample_format == fallback->sample_format) {
      return DeviceOutputConfig{range.buffer_size_range, rate, fallback->channels, fallback->sample_format};
    }
    // A fallback only: a later range with the default's channels and format still wins.
    if (!first_covering) first_covering = &range;
  }
  if (first_covering) {
    return DeviceOutputConfig{first_covering->buffer_size_range, rate, first_covering->channels,
                              first_covering->sample_format};
  }
  return *fallback;
}

}  // namespace mln::device
