#include "app/views/shell/option_card.hpp"

#include "kit/tessel/theme/colors.hpp"

namespace mln::app {

tessel::FrameSpec option_card_frame(const tessel::Theme& theme) {
  tessel::FrameSpec spec;
  spec.inner = tessel::Margin{14, 14, 11, 11};
  spec.fill = theme.dark ? tessel::mix_colors(theme.surface, theme.background, 0.28f) : theme.surface;
  spec.stroke = tessel::Stroke{1.0f, tessel::fade_color(theme.border, theme.dark ? 0.8f : 0.92f)};
  spec.radius = tessel::CornerRadius::same(10);
  return spec;
}

tessel::Response show_option_card(tessel::Region& region, const std::function<void(tessel::Region&)>& rows) {
  const tessel::Theme theme = tessel::current_theme(region);
  return tessel::show_frame(region, option_card_frame(theme), [&](tessel::Region& inner) {
    tessel::set_vertical_spacing(inner, 8.0f);
    // Full width even when every row is narrower (stacked rows).
    inner.expand_to_include(tessel::Rect::from_min_size(inner.max_rect().min, {inner.available_width(), 0.0f}));
    rows(inner);
  });
}

}  // namespace mln::app
