#pragma once
// Accessibility records: what each control is, its label, place and state.
// They are recorded for tests and tools only; no screen reader is served.

#include <cstdint>
#include <optional>
#include <string>

#include "kit/tessel/ui/geometry.hpp"
#include "kit/tessel/ui/id.hpp"

namespace tessel {

enum class AccessRole : std::uint8_t {
  Unknown, Button, ToggleButton, CheckBox, RadioButton, Label, TextInput, Slider, ComboBox,
  MenuItem, Menu, MenuBar, Dialog, Window, Group, Link, Image, ProgressBar, Tooltip, ListItem,
};

struct AccessNode {
  Id id;
  AccessRole role = AccessRole::Unknown;
  std::string label;
  std::string value;
  Rect rect;
  bool enabled = true;
  std::optional<bool> selected;  // toggles and selectable buttons
};

}  // namespace tessel
