#pragma once
// A settings row: icon, title and description in a label column, with the
// row's control beside it, or below it when the row is narrow.

#include <functional>
#include <string_view>

#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/ui/region.hpp"

namespace tessel {

// The control callback runs once per pass, in the room the row leaves it.
Response settings_row(Region& region, IconId icon, std::string_view title, std::string_view description,
                      const std::function<void(Region&)>& control);

// Below this available width the control goes under the labels.
float settings_row_stack_width(bool has_description) noexcept;
// The label column's width in a side-by-side row.
float settings_row_label_width(float row_width) noexcept;

}  // namespace tessel
