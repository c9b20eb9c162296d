/*
 * Draws the bordered card that groups option rows, taking its fill and border from the current
 * theme and running the caller's rows inside the frame.
 */
#include "app/views/shell/option_card.hpp"

#include "app/views/workbench/view_colors.hpp"
#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"

namespace mln::app {

tessel::Color32 option_card_fill(const tessel::Theme& theme) noexcept {
  // The dark fill lies 28 percent of the way from surface to background: a channel of 40 against
  // 20 comes to about 34.
  return theme.dark ? lerp_color(theme.surface, theme.background, 0.28f) : theme.surface;
}

tessel::Color32 option_card_border(const tessel::Theme& theme) noexcept {
  return tessel::fade_color(theme.border, theme.dark ? 0.8f : 0.92f);
}

void show_option_card(tessel::Region& region, const std::function<void(tessel::Region&)>& content) {
  const tessel::Theme theme = tessel::current_theme(region);
  tessel::FrameSpec frame;
  frame.inner = tessel::Margin{14, 14, 11, 11};
  frame.fill = option_card_fill(theme);
  frame.stroke = tessel::Stroke{1.0f, option_card_border(theme)};
  frame.radius = tessel::CornerRadius::same(10);
  tessel::show_frame(region, frame, [&](tessel::Region& card) {
    // Set on the card's own region, before the content adds its rows.
    tessel::set_vertical_spacing(card, 8.0f);
    content(card);
  });
}

void option_card_rule(tessel::Region& card) { tessel::faint_rule(card); }

}  // namespace mln::app
