#pragma once
// The framed card the startup and export dialogs list their options in:
// the theme's surface with a faded outline, rows 8 px apart.

#include <functional>

#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

// The card's look in `theme`: surface fill (toward the background in the
// dark theme), outline and margins.
tessel::FrameSpec option_card_frame(const tessel::Theme& theme);

// The card across the region's whole width, its content in a column.
tessel::Response show_option_card(tessel::Region& region, const std::function<void(tessel::Region&)>& rows);

}  // namespace mln::app
