/*
 * Stacks a kicker, a title row, a description and a divider from top to bottom in a child region
 * as wide as the room. The title is measured before it is shown, because the row's rectangle has
 * to be fixed before the title and the trailing content are laid out inside it. The large form
 * places the trailing content first, from the right, and the small form starts with icon and title
 * from the left.
 */
#include "kit/tessel/components/section_header.hpp"

#include <algorithm>
#include <memory>

#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/i18n/case_mapping.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/ui_fonts.hpp"

namespace tessel {

// trailing may be empty; otherwise it runs once, before this function returns, so it can capture
// the caller's locals by reference.
Response settings_section_header(Region& region, const SectionHeaderConfig& config,
                                 const std::function<void(Region&)>& trailing) {
  const Theme theme = current_theme(region);
  ChildSpec spec;
  spec.layout = Layout::top_down(Align::Min);
  return region.child(spec, [&](Region& r) {
    const float w = std::max(r.available_width(), 0.0f);
    // Claims the full width at zero height, so that the header spans the region even when its
    // content is narrow.
    r.expand_to_include(Rect::from_min_size(r.cursor(), {w, 0.0f}));
    // The style is copied before the change, which keeps the tighter spacing within this child
    // region.
    auto style = std::make_shared<Style>(r.style());
    style->spacing.item_spacing.y = config.large ? 4.0f : 2.0f;
    r.set_style(std::move(style));

    if (config.kicker) {
      wrapped_label(r, upper_case_text(*config.kicker), FontId::proportional(10.5f),
                    config.large ? theme.text_muted : theme.accent_text);
    }
    const FontId title_font = named_text_style_font(r, config.large ? 22.0f : 15.5f);
    // The row is as high as its title (or the icon), so that its items
    // centre on the title rather than on the room left below.
    const bool icon = !config.large && config.icon != ICON_NONE;
    // The icon takes 14 plus an added space of 2, then the item spacing. With w 300 and a spacing
    // of 8 the title is measured at 276.
    const float title_room = std::max(w - (icon ? 16.0f + r.spacing().x : 0.0f), 0.0f);
    LayoutJob measure;
    measure.text = config.title;
    measure.font = title_font;
    measure.wrap_width = title_room;
    const float row_h = std::max(r.ctx().layout(std::move(measure))->size.y, icon ? 14.0f : 0.0f);
    const Rect row_rect = Rect::from_min_size(r.next_widget_rect({0.0f, 0.0f}).min, {w, row_h});
    if (config.large) {
      ChildSpec row;
      row.max_rect = row_rect;
      row.layout = Layout::right_to_left(Align::Center);
      // Running from the right, the trailing content takes its width first and the title wraps in
      // what is left.
      r.child(row, [&](Region& rr) {
        if (trailing) trailing(rr);
        ChildSpec rest;
        rest.layout = Layout::left_to_right(Align::Center);
        rr.child(rest, [&](Region& t) { wrapped_label(t, config.title, title_font, theme.text); });
      });
    } else {
      ChildSpec line;
      line.max_rect = row_rect;
      line.layout = Layout::left_to_right(Align::Center);
      r.child(line, [&](Region& row) {
        if (icon) {
          auto [cell, unused] = row.allocate_exact_size({14.0f, 14.0f}, Sense::hover());
          if (row.is_visible()) {
            paint_icon(config.icon, row.painter(), Rect::from_center_size(cell.center(), {13.5f, 13.5f}),
                       theme.accent_text);
          }
          row.add_space(2.0f);
        }
        wrapped_label(row, config.title, title_font, theme.text);
        if (trailing) {
          // The nested child runs from the right within the room after the title, which puts the
          // trailing content at the row's end.
          ChildSpec end;
          end.layout = Layout::right_to_left(Align::Center);
          row.child(end, [&](Region& e) { trailing(e); });
        }
      });
    }
    if (config.description) wrapped_label(r, *config.description, FontId::proportional(12.5f), theme.text_muted);
    if (config.divider) {
      r.add_space(6.0f);
      // The divider is allocated like other content, so its height of 1 counts in the header's
      // size even when nothing is painted.
      auto [line, unused] = r.allocate_exact_size({std::max(r.available_width(), 0.0f), 1.0f}, Sense::hover());
      if (r.is_visible()) {
        const float y = line.center().y;
        r.painter().line_segment({line.min.x, y}, {line.max.x, y}, {1.0f, theme.border});
      }
    }
  });
}

}  // namespace tessel
