/*
 * Lays out text into galleys, reserves room for them in a region and paints them. Layouts here go
 * through layout_wrapped, with an infinite wrap width where text must not wrap. The widgets share
 * one order: lay out, allocate a rect from the measured size, then paint inside the rect they were
 * given. layout_icon_text and icon_label do the same measuring, one to report a height and the
 * other to draw, so their results must stay equal.
 */
#include "kit/tessel/primitives/text.hpp"

#include <algorithm>
#include <vector>

#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/areas.hpp"
#include "kit/tessel/ui/utf8.hpp"

namespace tessel {
namespace {

constexpr float tag_text_size = 11.0f;
constexpr float title_size = 13.0f;
constexpr float second_line_size = 11.0f;
constexpr float icon_gap = 10.0f;
constexpr float icon_cell = 16.0f;
// Drawn centred in the 16-point cell, leaving half a point free on each side.
constexpr float icon_drawn = 15.0f;
constexpr float line_gap = 2.0f;
constexpr float min_icon_row = 24.0f;
constexpr float min_column = 40.0f;

float column_width(bool has_icon, float width) {
  // With an icon, a width of 200 leaves 200 - 26 = 174 for text. A width of 50 would leave 24, so
  // the 40-point minimum applies and keeps the text from wrapping every few letters.
  return has_icon ? std::max(width - (icon_cell + icon_gap), min_column) : std::max(width, min_column);
}

std::shared_ptr<const Galley> layout_wrapped(Context& ctx, std::string_view text, const FontId& font, Color32 colour,
                                             float wrap) {
  LayoutJob job;
  job.text = std::string(text);
  job.font = font;
  job.color = colour;
  job.wrap_width = wrap;
  return ctx.layout(std::move(job));
}

// Byte offsets of every character boundary: offsets[n] ends the first n characters.
std::vector<std::size_t> char_boundaries(std::string_view s) {
  // Starts with 0 so that index 0 stands for the empty prefix. "aé" gives {0, 1, 3}, since é takes
  // two bytes; the list is always one longer than the character count.
  std::vector<std::size_t> offsets{0};
  std::size_t i = 0;
  while (i < s.size()) {
    utf8_next(s, i);
    offsets.push_back(i);
  }
  return offsets;
}

}  // namespace

Response styled_text(Region& region, const TextConfig& config) {
  const Theme theme = current_theme(region);
  const Color32 colour = tone_colour(theme, config.tone);
  // Laid out before allocating because the pill's size comes from the text. An empty text goes
  // through this too and still supplies a height.
  auto galley = layout_wrapped(region.ctx(), config.text, FontId::proportional(tag_text_size), colour,
                               std::numeric_limits<float>::infinity());
  const Vec2 size{galley->size.x + 14.0f, galley->size.y + 6.0f};
  auto [rect, response] = region.allocate_exact_size(size, Sense::hover());
  const Painter& p = region.painter();
  // The pill uses the text's own colour at alpha 20 of 255, so each tone brings its background
  // with it.
  p.rect_filled(rect, CornerRadius::same(6), Color32::unmultiplied(colour.r, colour.g, colour.b, 20));
  if (!config.text.empty()) {
    const Vec2 c = rect.center();
    p.galley({c.x - galley->size.x / 2.0f, c.y - galley->size.y / 2.0f}, galley, colour);
  }
  register_tag_info(region, response, config.text);
  return response;
}

// Returns the height icon_label will allocate for the same arguments. The column, font sizes, gap
// and minimum height must match there, or rows reserved from this value would not fit what is
// drawn.
float layout_icon_text(Region& region, const Theme& theme, IconId icon, std::string_view title,
                       std::string_view second_line, float width) {
  const bool has_icon = icon != ICON_NONE;
  const float column = column_width(has_icon, width);
  const FontFamily body = region.style().text_style_font(TextStyle::Body).family;
  float h = layout_wrapped(region.ctx(), title, {title_size, body}, theme.text, column)->size.y;
  if (!second_line.empty()) {
    h += layout_wrapped(region.ctx(), second_line, {second_line_size, body}, theme.text_muted, column)->size.y +
         line_gap;
  }
  // The minimum leaves room around the 16-point icon cell; rows without an icon take just the
  // height of their text.
  return has_icon ? std::max(h, min_icon_row) : h;
}

Response icon_label(Region& region, const Theme& theme, IconId icon, std::string_view title,
                    std::string_view second_line, float width) {
  const bool has_icon = icon != ICON_NONE;
  const float column = column_width(has_icon, width);
  const FontFamily body = region.style().text_style_font(TextStyle::Body).family;
  auto t = layout_wrapped(region.ctx(), title, {title_size, body}, theme.text, column);
  // Stays null when there is no second line, which the painting step checks.
  std::shared_ptr<const Galley> s;
  float content_h = t->size.y;
  if (!second_line.empty()) {
    s = layout_wrapped(region.ctx(), second_line, {second_line_size, body}, theme.text_muted, column);
    content_h += s->size.y + line_gap;
  }
  // Kept apart from content_h, which is still needed to centre the text when the row is taller
  // than it.
  const float row_h = has_icon ? std::max(content_h, min_icon_row) : content_h;
  auto [row, response] = region.allocate_exact_size({width, row_h}, Sense::hover());
  const Painter& p = region.painter();
  float x = row.left();
  if (has_icon) {
    // In a 24-point row the cell starts 12 - 8 = 4 points below the top.
    const Rect cell = Rect::from_min_size({x, row.center().y - icon_cell / 2.0f}, {icon_cell, icon_cell});
    paint_icon(icon, p, Rect::from_center_size(cell.center(), {icon_drawn, icon_drawn}), theme.accent_text);
    x = cell.right() + icon_gap;
  }
  // The text column is centred in the row like the icon cell.
  float y = row.center().y - content_h / 2.0f;
  p.galley({x, y}, t, theme.text);
  if (s) p.galley({x, y + t->size.y + line_gap}, s, theme.text_muted);
  return response;
}

// Finds the longest prefix that fits together with the ellipsis by binary search over character
// counts, laying out a candidate at each step. The flag in the result tells whether the text was
// cut.
EllipsizedText layout_text_ellipsized(Context& ctx, std::string_view text, const FontId& font, float max_width) {
  auto whole = layout_text_no_wrap(ctx, text, font);
  // Half a point of slack keeps rounding in the measured width from shortening text that fits:
  // 100.4 in a maximum of 100 is left whole.
  if (whole->size.x <= max_width + 0.5f) return {whole, false};
  auto best = layout_text_no_wrap(ctx, ellipsis, font);
  // Too wide even alone, but returned anyway so that the cut stays visible.
  if (best->size.x > max_width) return {best, true};
  const std::vector<std::size_t> cut = char_boundaries(text);
  // lo is the longest prefix known to fit and best is its layout; at 0 that is the ellipsis alone.
  // No prefix longer than hi can fit.
  std::size_t lo = 0;
  std::size_t hi = cut.size() - 1;
  std::string candidate;
  while (lo < hi) {
    // Rounds up so that mid is above lo. With lo = 3 and hi = 4, rounding down would give 3 again,
    // and a fitting candidate would leave lo unchanged forever.
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    // cut turns the character count into a byte offset, so a multi-byte character is never split.
    candidate.assign(text.substr(0, cut[mid]));
    candidate += ellipsis;
    auto g = layout_text_no_wrap(ctx, candidate, font);
    if (g->size.x <= max_width + 0.5f) {
      best = std::move(g);
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return {best, true};
}

std::string format_shortcut_label(const Context&, KeyboardShortcut shortcut) {
  std::string base = format_shortcut(shortcut);
  const std::string_view name = key_name(shortcut.key);
  const std::string_view symbol = key_symbol(shortcut.key);  // the kit's arrows for the arrow keys
  if (symbol == name) return base;
  // The key's name is expected last, after the modifiers. If it is not there, the label is
  // returned unchanged.
  if (base.ends_with(name)) {
    base.resize(base.size() - name.size());
    return fmt::format("{}{}", base, symbol);
  }
  return base;
}

std::shared_ptr<const Galley> layout_text_no_wrap(Context& ctx, std::string_view text, const FontId& font) {
  return layout_wrapped(ctx, text, font, Color32::white(), std::numeric_limits<float>::infinity());
}

float text_width(Context& ctx, std::string_view text, const FontId& font) {
  // Does a full layout for one number; callers that also paint the text can lay it out once and
  // read the galley's size.
  return layout_text_no_wrap(ctx, text, font)->size.x;
}

void paint_galley_at(const Painter& painter, const std::shared_ptr<const Galley>& galley, Vec2 pos, Color32 colour) {
  if (!galley || galley->text.empty()) return;
  painter.galley(pos, galley, colour);
}

// Returns the rect the text takes up, even for an empty text, where nothing is painted.
Rect paint_text_at(const Painter& painter, Align2 anchor, Vec2 point, std::string_view text, const FontId& font,
                   Color32 colour) {
  auto g = layout_text_no_wrap(painter.ctx(), text, font);
  const Rect r = anchor.anchor_size(point, g->size);
  paint_galley_at(painter, g, r.min, colour);
  return r;
}

Response faint_rule(Region& region) {
  const Theme theme = current_theme(region);
  auto [rect, response] = region.allocate_exact_size({region.available_width(), 1.0f}, Sense::hover());
  // The middle of the 1-point row, so the 1-point line covers exactly the height that was
  // allocated.
  const float y = rect.center().y;
  region.painter().line_segment({rect.left(), y}, {rect.right(), y}, {1.0f, fade_color(theme.border, 0.55f)});
  return response;
}

Response solid_rule(Region& region, const Theme& theme) {
  // Keeps at least one point of width when the region has no room left.
  auto [rect, response] = region.allocate_exact_size({std::max(region.available_width(), 1.0f), 1.0f}, Sense::hover());
  region.painter().rect_filled(rect, {}, theme.border);
  return response;
}

Response vertical_separator(Region& region) {
  const Theme theme = current_theme(region);
  auto [rect, response] = region.allocate_exact_size({13.0f, 18.0f}, Sense::hover());
  // Only the painting is skipped when out of view. The space is already allocated, so the layout
  // does not shift as the separator scrolls in or out.
  if (rect.intersects(region.clip_rect()) && region.is_visible()) {
    const float x = rect.center().x;
    region.painter().line_segment({x, rect.top() + 1.0f}, {x, rect.bottom() - 1.0f}, {1.0f, theme.border});
  }
  return response;
}

void register_tag_info(Region& region, const Response& response, std::string_view text) {
  Context& ctx = region.ctx();
  // Returns before the text is copied when no accessibility output is wanted.
  if (!ctx.accessibility_enabled()) return;
  ctx.record_access_node(AccessNode{response.id, AccessRole::Label, std::string(text), {}, response.rect,
                                    region.is_enabled(), std::nullopt});
}

void show_hover_text(const Response& response, std::string_view text) {
  // The context is tested before tooltip_due and before it is dereferenced below, so a response
  // without one simply shows nothing.
  if (text.empty() || !response.ctx || !response.tooltip_due()) return;
  Context& ctx = *response.ctx;
  // Follows the pointer, or falls back to the widget's bottom right corner when there is no
  // pointer position.
  const Vec2 anchor = ctx.input().latest_pos().value_or(response.rect.max);
  const Theme theme = context_theme(ctx);
  // The callback captures locals and the text view by reference, so it has to run before this
  // function returns.
  show_tooltip(ctx, response.id, anchor, [&](Region& r) {
    auto g = layout_wrapped(ctx, text, FontId::proportional(12.0f), theme.text, 320.0f);
    // The extra 16 by 10 leaves margins of 8 and 5 around the text, matching the offset it is
    // painted at.
    auto [rect, _] = r.allocate_exact_size(g->size + Vec2{16.0f, 10.0f}, Sense::hover());
    r.painter().rect(rect, CornerRadius::same(6), theme.raised, {1.0f, theme.border}, StrokeKind::Inside);
    r.painter().galley(rect.min + Vec2{8.0f, 5.0f}, g, theme.text);
  });
}

}  // namespace tessel
