#pragma once
// The card the startup and export dialogs list their options in: the
// theme's surface (a little darker in the dark theme) with a soft border,
// rows 8 px apart, and a faint rule between rows.

#include <functional>

#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/region.hpp"

namespace mln::app {

tessel::Color32 option_card_fill(const tessel::Theme& theme) noexcept;
tessel::Color32 option_card_border(const tessel::Theme& theme) noexcept;

// Runs `content` inside the card; `content` calls option_card_rule between rows.
void show_option_card(tessel::Region& region, const std::function<void(tessel::Region&)>& content);
void option_card_rule(tessel::Region& card);

}  // namespace mln::app
