#pragma once
// The number field: minus and plus buttons around the number, which can be
// dragged (step x 0.2 per point, finer with Shift) or clicked to type a new
// value. Typing starts with the whole text selected; Enter or leaving the
// field takes the text (decimal commas read in the languages that write
// them), clamped to the bounds; Escape restores the value. The caller's
// value is never clamped by the field itself, only what the user changes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kit/tessel/components/button.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {

struct NumberFieldConfig {
  std::optional<std::uint32_t> decimals{};  // shown while not typing; absent: shortest text
  double min = 0.0;
  double max = 0.0;                         // bounds valid only when max >= min
  std::uint64_t id_salt = 0;                // the field id is the region's id with this number
  double* value = nullptr;                  // read at the start of the pass, written back
  std::string suffix{};
  std::string prefix{};
  double step = 1.0;
  std::optional<std::pair<std::string, std::string>> step_labels{};  // decrease, increase
  std::optional<std::string> hint{};
  float width = 88.0f;
  bool apply_while_typing = false;
  ControlSize size = ControlSize::Auto;
};

// The number's response; `changed` is set exactly when the value's bits changed.
Response number_field(Region& region, const NumberFieldConfig& config);

// The shortest decimal text that reads back to the same value, no exponent.
std::string format_number_value(double value);
// Typed text in a decimal-comma language: spaces dropped, "," as ".",
// U+2212 as "-"; none when it does not read as a number.
std::optional<double> number_field_parse(std::string_view text);

// The widget id of the number's editor inside the field `id_salt` of `region`.
Id number_field_editor_id(const Region& region, std::uint64_t id_salt);

}  // namespace tessel
