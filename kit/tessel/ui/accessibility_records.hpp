#pragma once
// The accessibility records of the kit's small controls. Each does nothing
// and returns false while accessibility is off.

#include <optional>
#include <string_view>

#include "kit/tessel/ui/region.hpp"

namespace tessel {

bool labeled_button_accessibility(Context& ctx, const Response& r, std::string_view label);
bool tool_button_accessibility(Context& ctx, const Response& r, std::string_view label,
                               std::optional<bool> selected);
bool text_accessibility(Context& ctx, Id id, Rect rect, std::string_view text);
bool search_field_accessibility_text(Context& ctx, Id id, Rect rect, std::string_view text);

}  // namespace tessel
