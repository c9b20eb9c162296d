/*
 * Lays out and paints the window's title bar, and turns clicks on it into shell actions.
 * draw_title_bar gathers the brand data from the view and calls show_title_bar, which places the
 * brand, the menu strip and the window buttons from left to right inside one top panel. The brand
 * has to be laid out first, because the strip starts where the brand's measured width ends. With
 * custom chrome the bar also registers hit zones that separate the draggable area from the
 * clickable parts.
 */
#include "app/views/shell/title_bar.hpp"

#include <algorithm>
#include <cmath>

#include "app/state/editor_app.hpp"
#include "kit/tessel/primitives/painters.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/accessibility_records.hpp"
#include "kit/tessel/ui/areas.hpp"
#include "kit/tessel/ui/input_queries.hpp"

namespace mln::app {
namespace {

// Room kept at the right end for the window buttons. It is kept without custom chrome too, so the
// brand and menus get the same room in both cases.
constexpr float window_buttons_width = 55.0f;
// Equals the 44 px bar less the 9 px margins above and below it in show_title_bar, so the brand
// and the menu strip fill the content height. Change these values together.
constexpr float row_height = 26.0f;
const tessel::FontId brand_font = tessel::FontId::proportional(13.0f);

// One line of text as a hover-sensing widget.
tessel::Response one_line(tessel::Region& ui, std::string_view text, tessel::Color32 colour) {
  // Space is allocated even when the region isn't visible and just the painting is skipped, so the
  // layout stays the same. The text isn't reported to accessibility here; a caller that wants that
  // does it with the returned response.
  const auto galley = tessel::layout_text_no_wrap(ui.ctx(), text, brand_font);
  auto [rect, response] = ui.allocate_exact_size(galley->size, tessel::Sense::hover());
  if (ui.is_visible()) tessel::paint_galley_at(ui.painter(), galley, rect.min, colour);
  return response;
}

// The document title and its unsaved marker, cut to fit `room` px.
void brand_title(tessel::Region& ui, std::string_view title, bool unsaved, float room, const tessel::Theme& theme) {
  const float spacing = ui.spacing().x;
  one_line(ui, "\u00B7", theme.text_muted);
  std::shared_ptr<const tessel::Galley> marker;
  // Works out what is left for the title itself. With a room of 100, spacing of 8 and a marker 10
  // wide, an unsaved document leaves 100 - 8 - 10 - 8 = 74 px.
  float width = room - spacing;
  if (unsaved) {
    marker = tessel::layout_text_no_wrap(ui.ctx(), " \u2022", brand_font);
    width -= marker->size.x + spacing;
  }
  // Only the title is shortened; the marker is laid out apart from it, so a long name can't push
  // the unsaved mark out. The clamp keeps a negative width from reaching the layout when the room
  // is very small.
  const tessel::EllipsizedText cut =
      tessel::layout_text_ellipsized(ui.ctx(), title, brand_font, std::max(width, 0.0f));
  const float marker_width = marker ? marker->size.x : 0.0f;
  const float height = std::max(cut.galley->size.y, marker ? marker->size.y : 0.0f);
  // Title and marker share one allocation, so the marker follows the text without row spacing and
  // the hover area covers both.
  auto [rect, response] = ui.allocate_exact_size({cut.galley->size.x + marker_width, height}, tessel::Sense::hover());
  const tessel::Color32 ink = ui.style().visuals.text_color();
  if (ui.is_visible()) {
    tessel::paint_galley_at(ui.painter(), cut.galley, rect.min, ink);
    if (marker) tessel::paint_galley_at(ui.painter(), marker, {rect.min.x + cut.galley->size.x, rect.min.y}, ink);
  }
  tessel::text_accessibility(ui.ctx(), response.id, rect, cut.galley->text);
  // The full title appears on hover just when the visible one was cut.
  if (cut.shortened) tessel::show_hover_text(response, title);
}

}  // namespace

void draw_app_emblem(const tessel::Painter& painter, tessel::Rect rect, const tessel::Theme& theme, bool dark) {
  // Scale unit: 1 for a 22 px square, 3 for a 66 px one. The shorter side decides, and the floor
  // of 0.5 keeps strokes and corners from vanishing in a tiny or empty rectangle.
  const float u = std::max(std::min(rect.width(), rect.height()) / 22.0f, 0.5f);
  // The corner is stored in one byte, so large emblems are capped at 255 before the cast instead
  // of wrapping round.
  const auto corner = static_cast<std::uint8_t>(std::min(std::lround(6.0f * u), 255L));
  const tessel::CornerRadius radius = tessel::CornerRadius::same(corner);
  painter.rect_filled(rect, radius, tessel::Color32::hex(dark ? 0x101A1E : 0xE4F5F2));
  painter.rect_stroke(rect, radius, {std::clamp(u, 1.0f, 1.5f), tessel::fade_color(theme.accent, 0.7f)},
                      tessel::StrokeKind::Inside);
  const tessel::Rect inner{{rect.min.x + 4.0f * u, rect.min.y + 4.5f * u}, {rect.max.x - 4.0f * u, rect.max.y - 4.5f * u}};
  const float h = inner.height();
  const tessel::Color32 string_ink = tessel::fade_color(theme.accent_text, 0.75f);
  for (int i = 0; i < 4; ++i) {
    // Puts four lines at the middles of four equal bands. In a 22 px emblem the inner height is
    // 13, which gives y = 6.125, 9.375, 12.625 and 15.875 from the top, with widths growing from 1
    // to 2.05 px.
    const float y = inner.min.y + (static_cast<float>(i) + 0.5f) * h / 4.0f;
    const float width = (1.0f + 0.35f * static_cast<float>(i)) * u;
    painter.line_segment({inner.min.x, y}, {inner.max.x, y}, {width, i == 3 ? theme.accent : string_ink});
  }
  // 0.625 is 2.5 / 4, the middle of the third band, so the dot sits on the third line. Changing
  // the number of lines means changing this factor.
  painter.circle_filled({inner.min.x + 0.62f * inner.width(), inner.min.y + 0.625f * h}, 2.5f * u, theme.accent);
}

tessel::Response paint_app_emblem(tessel::Region& ui) {
  // The 22 px width is repeated in the emblem's hit zone in show_title_bar; the two must stay
  // equal for the whole emblem to take presses.
  auto [rect, response] = ui.allocate_exact_size({22.0f, 22.0f}, ui.make_id(kDisplayName), tessel::Sense::clicks());
  tessel::labeled_button_accessibility(ui.ctx(), response, kDisplayName);
  if (ui.is_visible()) {
    const tessel::Theme theme = tessel::current_theme(ui);
    draw_app_emblem(ui.painter(), rect, theme, theme.dark);
  }
  return response;
}

bool paint_header_brand(tessel::Region& ui, std::string_view title, bool unsaved, float menu_width) {
  const tessel::Theme theme = tessel::current_theme(ui);
  bool clicked = false;
  ui.horizontal([&](tessel::Region& row) {
    clicked = paint_app_emblem(row).clicked();
    const tessel::Response name = one_line(row, kDisplayName, theme.text);
    tessel::text_accessibility(row.ctx(), name.id, name.rect, kDisplayName);
    // Leaves just the row's lambda; the emblem's click is already stored.
    if (title.empty()) return;
    // The menus go before the title. With 300 px available, menus of 220 and spacing of 8, the
    // title gets 72 px; with menus of 260 it would get 32, below the minimum, and both the
    // separator dot and the title are left out.
    const float room = std::max(row.available_width() - menu_width - row.spacing().x, 0.0f);
    if (room >= brand_title_min_room) brand_title(row, title, unsaved, room, theme);
  });
  return clicked;
}

bool show_title_bar(tessel::Region& ui, const tessel::MenuBarColours& chrome, bool custom_chrome,
                    const tessel::WindowControlLabels& labels, const BrandInput& brand, const MenuStrip& menu_strip,
                    bool& emblem_clicked) {
  tessel::Context& ctx = ui.ctx();
  const tessel::WindowFlags flags = tessel::viewport_window_flags(ctx);
  const bool focused = ctx.input().window_focused();
  // A maximised or full-screen window, or one without custom chrome, gets square corners;
  // otherwise the first two corners are rounded by 10 px.
  const bool square = flags.maximized || flags.fullscreen || !custom_chrome;
  const tessel::CornerRadius radius{square ? std::uint8_t{0} : std::uint8_t{10}, square ? std::uint8_t{0} : std::uint8_t{10}, 0, 0};
  const tessel::Theme theme = tessel::current_theme(ui);

  tessel::PanelSpec panel;
  panel.id = tessel::Id::from_text("tolvane-window-titlebar");
  panel.side = tessel::PanelSide::Top;
  panel.size = title_bar_height;
  panel.use_fill = false;  // the bar paints its own corners
  bool close = false;
  const tessel::AreaResult shown = tessel::show_panel(ctx, panel, [&](tessel::Region& area) {
    const tessel::Rect frame = area.max_rect();
    area.painter().rect_filled(frame, radius, chrome.panel_fill);
    tessel::ChildSpec inner;
    inner.max_rect = tessel::Rect{{frame.min.x + 14.0f, frame.min.y + 9.0f}, {frame.max.x - 12.0f, frame.max.y - 9.0f}};
    inner.layout = tessel::Layout::left_to_right(tessel::Align::Center);
    area.child(inner, [&](tessel::Region& bar) {
      const tessel::Rect content = bar.max_rect();
      // Without custom chrome the bar senses hovering alone, and the branches below that move or
      // maximise the window are skipped.
      const tessel::Sense sense = custom_chrome ? tessel::Sense::click_and_drag().without_focus() : tessel::Sense::hover();
      const tessel::Response drag = bar.interact(content, tessel::Id::from_text("tolvane-titlebar-drag"), sense);
      // Tested before the drag, so a pass that sees a double click toggles the maximised state and
      // doesn't also start moving the window.
      if (custom_chrome && drag.double_clicked) {
        ctx.send_viewport_command(tessel::MaximizeCommand{!flags.maximized});
      } else if (custom_chrome && drag.drag_started && tessel::pointer_button_down(ctx, tessel::PointerButton::Primary)) {
        // The kit's own drag ends before the window drag is requested, so the two don't run at
        // once.
        ctx.stop_dragging();
        ctx.send_viewport_command(tessel::StartDragCommand{});
      }
      // The window manager moves the window from its empty part; covered by
      // a modal, the bar is left alone.
      if (custom_chrome && (drag.hovered || !drag.contains_pointer)) {
        ctx.add_hit_zone({content, tessel::HitKind::Draggable});
      }

      const float spacing = bar.spacing().x;
      // Width shared by the brand and the menu strip. A content width of 974 with spacing of 8
      // leaves 974 - 55 - 8 = 911.
      const float left = std::max(bar.available_width() - window_buttons_width - spacing, 0.0f);
      // Saved before the child regions are added, since the three areas below are all placed from
      // this one point.
      const tessel::Vec2 origin = bar.cursor();
      float brand_width = 0.0f;
      {
        tessel::ChildSpec brand_area;
        brand_area.layout = tessel::Layout::left_to_right(tessel::Align::Center);
        brand_area.max_rect = tessel::Rect::from_min_size({origin.x, content.center().y - row_height / 2.0f}, {left, row_height});
        brand_area.clip = true;
        const tessel::Response used_resp = bar.child(brand_area, [&](tessel::Region& brand_region) {
          emblem_clicked = paint_header_brand(brand_region, brand.title, brand.unsaved, brand.menu_width);
        });
        const tessel::Rect used = used_resp.rect;
        brand_width = std::max(used.width(), 0.0f);
        // Only the emblem takes presses; the rest of the brand drags.
        ctx.add_hit_zone({tessel::Rect::from_min_size(used.min, {22.0f, used.height()}), tessel::HitKind::Normal});
      }
      {
        const float strip_left = origin.x + brand_width + spacing;
        tessel::ChildSpec strip_area;
        strip_area.layout = tessel::Layout::left_to_right(tessel::Align::Center);
        strip_area.max_rect = tessel::Rect{{strip_left, content.center().y - row_height / 2.0f},
                                           {std::max(origin.x + left, strip_left), content.center().y + row_height / 2.0f}};
        strip_area.clip = true;
        const tessel::Rect used = bar.child(strip_area, [&](tessel::Region& strip) {
                                       // Calling an empty std::function throws, so a caller
                                       // without menus may pass an empty one and gets an empty
                                       // strip.
                                       if (menu_strip) menu_strip(strip);
                                     }).rect;
        if (used.width() > 0.0f) ctx.add_hit_zone({used, tessel::HitKind::Normal});
      }
      tessel::ChildSpec controls_area;
      controls_area.layout = tessel::Layout::left_to_right(tessel::Align::Center);
      controls_area.max_rect = tessel::Rect{{origin.x + left + spacing, content.min.y}, {content.max.x, content.max.y}};
      bar.child(controls_area, [&](tessel::Region& controls) {
        if (custom_chrome) {
          close = tessel::window_controls(controls, theme, flags.maximized, focused, labels);
          // Read after window_controls has run in this pass; when no rectangle is stored, no zone
          // is added.
          if (auto rect = tessel::load_window_controls_rect(ctx)) ctx.add_hit_zone({rect->rect, tessel::HitKind::Normal});
        } else {
          controls.add_space(window_buttons_width);
        }
      });
    });
  });

  const tessel::Rect r = shown.rect;
  // Paints on the panel's own layer after its content. The clip is one pixel larger than the
  // panel, so the border line centred on the bottom edge isn't cut in half.
  const tessel::Painter over(&ctx, shown.layer, r.expand(1.0f));
  // Equal premultiplied channels make a translucent white. The fill's red channel stands for its
  // brightness: 128 or more takes the strong highlight of 110, a darker fill the faint 14.
  const std::uint8_t alpha = chrome.panel_fill.r >= 128 ? 110 : 14;
  tessel::paint_top_highlight(over, r, radius, tessel::Color32::premultiplied(alpha, alpha, alpha, alpha));
  over.line_segment({r.min.x, r.max.y}, {r.max.x, r.max.y}, {1.0f, chrome.border});
  return close;
}

void draw_title_bar(tessel::Region& ui, const FrameView& view, ShellUiState& state, std::vector<AppAction>& actions,
                    float menu_width, const MenuStrip& menu_strip) {
  const tessel::MenuBarColours chrome = tessel::menu_bar_style_metrics(ui.ctx());
  const tessel::WindowControlLabels labels = tessel::window_control_labels(view.locale);
  BrandInput brand;
  // Without a document the title stays empty, which paint_header_brand takes as a sign to show
  // just the emblem and the product name.
  if (view.document) {
    brand.title = view.document->title;
    brand.unsaved = view.document->dirty;
  }
  brand.menu_width = menu_width;
  bool emblem_clicked = false;
  const bool close = show_title_bar(ui, chrome, true, labels, brand, menu_strip, emblem_clicked);
  if (emblem_clicked) {
    state.about_open = true;
    push_action(actions, actions::ShowAbout{true});
  }
  if (close) push_action(actions, actions::Quit{});
}

}  // namespace mln::app
