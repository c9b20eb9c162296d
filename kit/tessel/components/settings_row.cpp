/*
 * Lays out one row in one of two shapes, chosen by comparing the available width with a limit that
 * is higher when there is a description. Side by side, the labels are measured first, because the
 * row's rectangle needs its height before the children are placed in it.
 */
#include "kit/tessel/components/settings_row.hpp"

#include <algorithm>

#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {

float settings_row_stack_width(bool has_description) noexcept { return has_description ? 440.0f : 300.0f; }
// At 500 wide this gives 240; below 250 the floor of 120 takes over, which a side-by-side row, at
// least 300 wide, does not reach.
float settings_row_label_width(float row_width) noexcept { return std::max(0.48f * row_width, 120.0f); }

Response settings_row(Region& region, IconId icon, std::string_view title, std::string_view description,
                      const std::function<void(Region&)>& control) {
  const Theme theme = current_theme(region);
  const float w = region.available_width();
  ChildSpec row;
  if (w < settings_row_stack_width(!description.empty())) {
    row.layout = Layout::top_down();
    return region.child(row, [&](Region& r) {
      icon_label(r, theme, icon, title, description, w);
      if (control) control(r);
    });
  }
  // The control is centred on the taller of the labels and the minimum row.
  const float label_w = settings_row_label_width(w);
  const float height = std::max(layout_icon_text(region, theme, icon, title, description, label_w), 28.0f);
  row.layout = Layout::left_to_right(Align::Center);
  row.max_rect = Rect::from_min_size(region.cursor(), {w, height});
  return region.child(row, [&](Region& r) {
    const Vec2 origin = r.cursor();
    ChildSpec column;
    column.layout = Layout::top_down();
    column.max_rect = Rect::from_min_size(origin, {label_w, height});
    r.child(column, [&](Region& c) {
      icon_label(c, theme, icon, title, description, label_w);
      // Fills the column out to its full width, so the control starts at the same place however
      // short the title is.
      c.expand_to_include(Rect::from_min_size(origin, {label_w, 0.0f}));
    });
    if (control) control(r);
    r.expand_to_include(Rect::from_min_size(origin, {0.0f, 28.0f}));
  });
}

}  // namespace tessel
