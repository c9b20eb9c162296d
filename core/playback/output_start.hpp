#pragma once
// Pieces of starting an output stream that do not need a device.

#include <cstdint>

#include "core/device/backend.hpp"

namespace mln::playback {

// The buffer size to ask the device for: 0 means 512, then 16..16384, then
// into the device's own range when it reports one.
std::uint32_t clamp_buffer_request(std::uint32_t requested, const device::BufferSizeRange& range);

}  // namespace mln::playback
