#pragma once
// The select: a closed box showing the current choice and a popup list
// under it (above it when short of room), with an optional filter field,
// keyboard picking (Enter, arrows that wrap) and two-line rows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kit/tessel/components/button.hpp"
#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {

struct SelectFilter {
  std::string* query = nullptr;  // the caller's, emptied when the popup opens
  std::string placeholder{};
};

struct SelectConfig {
  std::optional<float> width{};        // absent: 180
  std::optional<float> popup_width{};  // absent: max(box width, 220)
  std::uint64_t id = 0;                // the box id is the region's id with this number
  std::optional<std::string> prompt{};
  std::optional<SelectFilter> filter{};
  std::optional<std::string> empty_text{};
  std::optional<std::string> clear_label{};
  ControlSize size = ControlSize::Auto;
  IconId default_icon = ICON_NONE;
};

struct SelectOption {
  std::optional<std::string> value{};  // the row's second line, also searched by the filter
  std::string label{};
  IconId icon = ICON_NONE;
  std::uint8_t enabled = 1;
};

// On a plain index: an index past the end shows, and is written back as,
// the last option, reported as a change.
Response select_dropdown_index(Region& region, const SelectConfig& config, std::size_t& index,
                               std::span<const SelectOption> options);
Response select_dropdown(Region& region, const SelectConfig& config, std::optional<std::size_t>& selection,
                         std::span<const SelectOption> options);

// The ids a caller or test may need.
Id select_box_id(const Region& region, const SelectConfig& config);
Id select_popup_id(const Region& region, const SelectConfig& config);

// An empty (or white-space) filter matches everything; otherwise the
// lower-cased label, then the lower-cased value, must contain it.
bool select_option_matches(const SelectOption& option, std::string_view lowered_filter);

// The popup's width from the wanted width and the window's content width.
float select_popup_width(std::optional<float> wanted, float box_width, float window_width) noexcept;

}  // namespace tessel
