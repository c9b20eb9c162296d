#pragma once
// A row of mutually exclusive segments in one rounded background; the
// selected one carries a raised pill that fades in and out. Arrows, Home
// and End move the selection among enabled segments.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kit/tessel/components/button.hpp"

namespace tessel {

struct SegmentedConfig {
  std::optional<float> width{};  // none: the natural width
  std::uint64_t id = 1;
  std::uint8_t focus_on_click = 1;  // 0: a pointer click drops keyboard focus
  ControlSize size = ControlSize::Auto;
};

struct SegmentOption {
  std::string label{};
  IconId icon = ICON_NONE;
  std::uint8_t enabled = 1;
};

// Changed in the pass the selection changed.
Response segmented_control(const SegmentedConfig& config, Region& region, std::uint32_t& selection,
                           std::span<const SegmentOption> options);
// One arrow, Home or End step among `count` selectable positions from
// position `p`, consuming the keys; none without such a key.
std::optional<std::size_t> segment_keyboard_step(Context& ctx, std::size_t p, std::size_t count);

}  // namespace tessel
