#pragma once
// The on/off switch with an optional label beside it.

#include <cstdint>
#include <string>

#include "kit/tessel/components/button.hpp"

namespace tessel {

struct ToggleConfig {
  std::string label{};
  bool* value = nullptr;  // the caller's state, flipped on a click
  ControlSize size = ControlSize::Auto;
  std::uint8_t show_label = 1;  // 0: the label is the hover tooltip
};

// Marked changed in the pass the value flipped.
Response toggle_row(const ToggleConfig& config, Region& region);

}  // namespace tessel
