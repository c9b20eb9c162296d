#pragma once
// Choosing the output device (by exact name or the system default) and its
// configuration for a preferred sample rate.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/device/audio_core_error.hpp"
#include "core/device/backend.hpp"

namespace mln::device {

inline constexpr std::size_t listed_device_names = 8;

// With a name: the first device whose name equals it byte for byte.
// Without: the backend's default output device.
// Thread: output worker. Realtime-safe: no.
std::expected<std::unique_ptr<OutputDevice>, AudioCoreError> select_output_device(
    AudioBackend& backend, const std::optional<std::string>& name);

// "output device not found: {}" and, with kept names, "; available output
// devices: {}" with at most 8 of them joined by ", ".
std::string device_not_found_error(const std::string& requested, std::span<const std::string> kept);

// The default configuration, or the first range that covers the preferred
// rate (one with the default's channels and format preferred).
// Thread: output worker. Realtime-safe: no.
std::expected<DeviceOutputConfig, AudioCoreError> choose_output_config(
    OutputDevice& device, std::optional<std::uint32_t> preferred_rate);

}  // namespace mln::device
