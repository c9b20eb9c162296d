#pragma once
// One look for notes and one wording for times, gains and frequencies,
// shared by every editor view. Pure functions; any thread.

#include <cstdint>
#include <string>

#include "kit/tessel/ui/geometry.hpp"

namespace mln::app {

// The lane colour of a string (0 is the highest); 4 and above share violet.
tessel::Color32 string_lane_colors(std::uint32_t string_index, bool dark) noexcept;

// A note's colour by velocity; `first_stop` (ghost notes) forces the softest.
tessel::Color32 velocity_color(std::uint8_t velocity, bool first_stop, bool dark) noexcept;

// Channel-wise blend with t clamped to [0, 1].
tessel::Color32 lerp_color(tessel::Color32 a, tessel::Color32 b, float t) noexcept;

// "mm:ss.t"; minutes are not wrapped into hours.
std::string format_timecode(std::uint64_t ms);
// "+6.0 dB", "-6.0 dB", "-∞ dB" at or below 0.0005.
std::string format_gain_db(float gain);
// One decimal below 100 Hz, none from 100 up.
std::string format_hz(float hz);

}  // namespace mln::app
