#pragma once
// A pill-shaped chip with an icon or colour dot, a selected look and an
// optional remove button.

#include <cstdint>
#include <optional>
#include <string>

#include "kit/tessel/components/button.hpp"

namespace tessel {

struct ChipConfig {
  std::optional<Color32> dot{};  // shown when there is no icon
  std::string label{};
  std::string remove_label{};
  std::uint8_t selected = 0;
  std::uint8_t removable = 0;
  std::uint8_t display_only = 0;
  ControlSize size = ControlSize::Auto;
  IconId icon = ICON_NONE;
};

struct ChipResponse {
  Response response;  // a click on the remove button is never a click here
  bool removed = false;
};

ChipResponse show_chip(const ChipConfig& config, Region& region);

}  // namespace tessel
