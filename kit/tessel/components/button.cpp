/*
 * Turns a button's configuration and the current theme into sizes, colours and an id, allocates
 * the space, then paints according to the response. The text button measures its label and
 * shortcut first, because its width depends on them, while the icon button takes a fixed size from
 * a table. Both run through the same colour table, hover easing, focus outline and accessibility
 * record. Sizes and colours are worked out anew on each call; what lasts between frames, such as
 * the hover level, is looked up by the control's id.
 */
#include "kit/tessel/components/button.hpp"

#include <algorithm>
#include <cmath>

#include "kit/tessel/animation/transition.hpp"
#include "kit/tessel/primitives/painters.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"

namespace tessel {
namespace {

// max(a, b) where a NaN operand yields the other one.
float max_or_other(float a, float b) {
  // A NaN in a would make std::max return that NaN, since it keeps its first argument when the
  // comparison fails. Testing both operands makes their order irrelevant.
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// The default value 5 sets bits 0 and 2, which gives a control that takes clicks and focus but no
// drags. Bits above 2 are ignored.
Sense sense_from_bits(std::uint8_t bits) { return {(bits & 1u) != 0, (bits & 2u) != 0, (bits & 4u) != 0}; }

// The variants with a strong fill. Their text is muted when disabled, and their focus outline and
// status dot take a text colour, because an accent or tone colour could vanish against the fill.
bool solid_variant(ButtonVariant v) { return v == ButtonVariant::Primary || v == ButtonVariant::Danger; }

// Premultiplied white has all channels equal to its alpha, so 36 is white at about 14% opacity.
Color32 white_alpha(std::uint8_t a) { return Color32::premultiplied(a, a, a, a); }

// A pressed control starts from the full hover fill and ignores the eased level, so the press
// shows at once even if the hover fade has barely begun.
Color32 fill_now(const Theme& theme, const ButtonColors& colors, bool pressed, float hover) {
  if (pressed) return shade_color(colors.hover_fill, theme.dark, 0.08f);
  return mix_colors(colors.fill, colors.hover_fill, hover);
}

// Callers pass a painter clipped to the control's rect, so the outline has to lie inside it; a
// stroke outside the edge would be cut away.
void paint_focus_outline(const Painter& p, Rect rect, std::uint8_t radius, ButtonVariant variant, const Theme& theme) {
  p.rect_stroke(rect.shrink(0.75f), CornerRadius::same(radius),
                {1.5f, solid_variant(variant) ? theme.text : theme.accent}, StrokeKind::Inside);
}

// Only the family comes from the region's style. The point size comes from the control metrics, so
// a style override cannot make the text outgrow the fixed height.
FontFamily button_font_family(const Region& region) {
  if (region.style().override_font_id) return region.style().override_font_id->family;
  return region.style().text_style_font(TextStyle::Button).family;
}

}  // namespace

// Explicit sizes ignore the theme's density. Auto equals Medium under comfortable density, and
// otherwise equals Small except for a slightly larger icon, 14.5 instead of 14.
ControlMetrics control_metrics(const Theme& theme, ControlSize size) noexcept {
  switch (size) {
    case ControlSize::Small: return {24, 9, 12, 14, 5};
    case ControlSize::Medium: return {28, 12, 13, 16, 5};
    case ControlSize::Large: return {34, 15, 13.5f, 17, 6};
    case ControlSize::Auto: break;
  }
  if (theme.comfortable_density) return {28, 12, 13, 16, 5};
  return {24, 9, 12, 14.5f, 5};
}

ToolButtonMetrics tool_button_metrics(const Theme& theme, ToolButtonSize size) noexcept {
  ToolButtonMetrics m;
  switch (size) {
    case ToolButtonSize::Small: m = {{24, 24}, 14, 0}; break;
    case ToolButtonSize::Medium: m = {{28, 28}, 16, 0}; break;
    case ToolButtonSize::Wide: m = {{30, 26}, 15.5f, 0}; break;
    case ToolButtonSize::Large: m = {{34, 34}, 17.5f, 0}; break;
    case ToolButtonSize::Auto:
      m = theme.comfortable_density ? ToolButtonMetrics{{28, 28}, 16, 0} : ToolButtonMetrics{{24, 24}, 14.5f, 0};
      break;
  }
  // The radius follows the height, not the width: Wide is 30 by 26 and gets 6, and only Large, 34
  // high, gets 7.
  m.radius = m.size.y < 32.0f ? 6 : 7;
  return m;
}

Shadow button_shadow(const Theme& theme) noexcept {
  if (theme.dark) return {{0, 1}, 4, 0, Color32::premultiplied(0, 0, 0, 0x40)};
  return {{0, 1}, 3, 0, Color32::premultiplied(0, 0, 0, 0x0D)};
}

// Selection changes only Secondary and Ghost, and there the fill and hover fill are equal, so
// hovering a selected button does not alter its background. A resting Ghost has a transparent
// fill, which the painting code skips by testing alpha.
ButtonColors button_colors(const Theme& theme, ButtonVariant variant, bool selected) noexcept {
  const bool dark = theme.dark;
  switch (variant) {
    case ButtonVariant::Primary:
      return {std::nullopt, theme.accent, shade_color(theme.accent, true, dark ? 0.10f : 0.08f), theme.on_accent};
    case ButtonVariant::Secondary:
      if (selected) return {std::nullopt, theme.accent_wash, theme.accent_wash, theme.accent_text};
      if (dark) return {std::nullopt, mix_colors(theme.raised, theme.hover, 0.72f), mix_colors(theme.hover, theme.text, 0.06f), theme.text};
      return {std::nullopt, mix_colors(theme.surface, theme.hover, 0.35f), theme.hover, theme.text};
    case ButtonVariant::Ghost:
      if (selected) return {std::nullopt, theme.accent_wash, theme.accent_wash, theme.accent_text};
      return {std::nullopt, Color32::transparent(), theme.hover, theme.text};
    case ButtonVariant::DangerSoft:
      return {std::nullopt, mix_colors(theme.raised, theme.danger, dark ? 0.14f : 0.08f),
              mix_colors(theme.raised, theme.danger, dark ? 0.22f : 0.14f), theme.danger};
    case ButtonVariant::Danger: {
      const Color32 fill = dark ? Color32::hex(0xC42622) : theme.danger;
      return {std::nullopt, fill, shade_color(fill, true, 0.08f), Color32::white()};
    }
  }
  return {std::nullopt, theme.raised, theme.hover, theme.text};
}

// Adds up the slots the painting code later walks through, so a changed gap here must be changed
// there too. For a Medium button (padding 12, icon 16) with a leading icon and a 50 wide label,
// the leading slot is 22.5, the content 72.5, the paddings 10 and 12, and the width 94.5.
ButtonMetrics button_content_metrics(const Region& region, bool has_label, bool has_dot, bool has_leading,
                                     bool has_trailing, float label_width, float shortcut_width, float icon_size,
                                     float padding, float min_width, float height, bool has_shortcut,
                                     bool fill_width) noexcept {
  ButtonMetrics m;
  m.dot_slot = has_dot ? 13.0f : 0.0f;
  const float step = has_label ? icon_size + 6.5f : icon_size;
  m.leading_slot = has_leading ? step : 0.0f;
  m.trailing_slot = has_trailing ? step : 0.0f;
  m.shortcut_slot = has_shortcut ? shortcut_width + 12.0f : 0.0f;
  m.content_width = (has_label ? label_width : 0.0f) + m.dot_slot + m.leading_slot + m.shortcut_slot + m.trailing_slot;
  // An icon beside a label sits 2 closer to the edge than text would. The floor of 6 matters only
  // for paddings below 8.
  m.left_padding = has_leading && has_label ? std::max(padding - 2.0f, 6.0f) : padding;
  m.right_padding = has_trailing && has_label ? std::max(padding - 2.0f, 6.0f) : padding;
  if (fill_width) {
    // Filling ignores both the content and min_width. The height is the lower bound, so the button
    // is never narrower than it is tall, and a NaN available width falls back to it.
    m.width = max_or_other(region.available_width(), height);
  } else {
    m.width = max_or_other(max_or_other(min_width, m.content_width + m.left_padding + m.right_padding), height);
  }
  return m;
}

Color32 dot_colour(const Theme& theme, NoticeTone tone) noexcept {
  switch (tone) {
    case NoticeTone::Info: return theme.accent;
    case NoticeTone::Success: return theme.success;
    case NoticeTone::Warning: return theme.warning;
    case NoticeTone::Error: return theme.danger;
    default: return theme.text_muted;
  }
}

// An id taken from the label changes when the label does, and state kept under the id, such as the
// hover level, does not carry over. Give an explicit id to a control whose label varies.
Id control_id(const Region& region, Id explicit_id, std::string_view label, IconId leading, IconId trailing) {
  if (!explicit_id.is_null()) return explicit_id;
  if (!label.empty()) return region.make_id(label);
  // The shift keeps the two icons apart, so swapping them gives another id: 3 leading and 5
  // trailing make 773, the reverse makes 1283.
  return region.id().with("icons", (std::uint64_t{leading} << 8) | trailing);
}

// The animation runs under a key derived from the widget's id, which keeps it separate from other
// state under that id. The target is only 0 or 1; the values between come from the easing.
float hover_level(Region& region, Id id, bool target) {
  const Theme theme = current_theme(region);
  return animate_transition(ease_out_cubic, region.ctx(), id.with("hover"), theme.reduced_motion, true, 0.1f,
                            target ? 1.0f : 0.0f)
      .value;
}

// A widget can keep focus while the window is in the background; testing the window as well turns
// off its outline there.
bool shows_focus(const Region& region, const Response& response) {
  return region.ctx().input().window_focused() && response.has_focus;
}

// Works in a fixed order: lay out the texts, derive the width, allocate, then paint from the
// response. The response is returned even when nothing is painted.
Response show_button(Region& region, const ButtonConfig& config) {
  const Theme theme = current_theme(region);
  const ControlMetrics size = control_metrics(theme, config.size);
  const ButtonColors colors = button_colors(theme, config.variant, config.selected);
  const bool enabled = region.is_enabled();
  const Color32 label_colour = !enabled && solid_variant(config.variant) ? theme.text_muted : colors.text;

  Context& ctx = region.ctx();
  const bool has_label = !config.label.empty();
  std::shared_ptr<const Galley> label;
  if (has_label) {
    LayoutJob job;
    job.text = config.label;
    job.font = {size.text_size, button_font_family(region)};
    job.color = label_colour;
    label = ctx.layout(std::move(job));
  }
  std::shared_ptr<const Galley> shortcut;
  if (config.shortcut) {
    shortcut = layout_text_no_wrap(ctx, format_shortcut_label(ctx, *config.shortcut), FontId::proportional(11.0f));
  }
  const bool has_leading = config.leading_icon != ICON_NONE;
  const bool has_trailing = config.trailing_icon != ICON_NONE;
  const bool has_dot = config.dot_tone != NoticeTone::None;
  const ButtonMetrics m = button_content_metrics(
      region, has_label, has_dot, has_leading, has_trailing, label ? label->size.x : 0.0f,
      shortcut ? shortcut->size.x : 0.0f, size.icon_size, size.padding, config.min_width, size.height,
      config.shortcut.has_value(), config.fill_width);

  const Id id = control_id(region, config.id, config.label, config.leading_icon, config.trailing_icon);
  auto [rect, response] = region.allocate_exact_size({m.width, size.height}, id, sense_from_bits(config.sense));
  // Recorded before the visibility test, so a button scrolled out of view still reaches
  // accessibility tools.
  register_button_info(region, response, make_button_info(config.label, config.selected, enabled));
  // A clipped button can still hold focus and be activated by a key, so the key presses are
  // removed on this path as well.
  if (!region.is_visible() || !rect.intersects(region.clip_rect())) {
    swallow_activation_keys(region, response);
    return response;
  }
  const bool focused = shows_focus(region, response);
  const float hover = hover_level(region, response.id, enabled && (response.hovered || focused));
  const Painter p = region.painter().with_clip_rect(rect);
  const bool pressed = enabled && response.is_pointer_button_down_on;
  const Color32 fill = fill_now(theme, colors, pressed, hover);
  const CornerRadius radius = CornerRadius::same(size.radius);
  if (fill.a != 0) {
    if (enabled && config.variant != ButtonVariant::Ghost && config.variant != ButtonVariant::DangerSoft) {
      // The shadow falls outside the button, so it uses the region's painter; p is clipped to rect
      // and would cut it off.
      paint_rect_shadow(region.painter(), rect, radius, button_shadow(theme));
    }
    p.rect_filled(rect, radius, fill);
    if (enabled) {
      if (solid_variant(config.variant)) {
        paint_top_highlight(p, rect, radius, white_alpha(theme.dark ? 24 : 36));
      } else if (config.variant == ButtonVariant::Secondary) {
        paint_top_highlight(p, rect, radius, white_alpha(theme.dark ? 14 : 90));
      }
    }
  }

  const float yc = rect.center().y;
  float x = rect.left() + m.left_padding;
  // A filling button with a shortcut or trailing icon keeps its content at the left, since the
  // other items sit at the right end. Otherwise the content is centred, but never starts left of
  // the padding.
  if (!(config.fill_width && (config.shortcut || has_trailing))) {
    // With only a leading icon the left padding is 2 smaller than the right, so the content's
    // middle lies 1 left of the button's. At width 94.5 and content 72.5, 47.25 - 36.25 - 1 gives
    // 10, exactly the left padding.
    const float nudge = has_leading && has_label && !has_trailing ? -1.0f : 0.0f;
    x = std::max(rect.left() + m.left_padding, rect.center().x - m.content_width / 2.0f + nudge);
  }
  if (has_dot) {
    const Color32 c = solid_variant(config.variant) ? label_colour : dot_colour(theme, config.dot_tone);
    p.circle_filled({x + 3.5f, yc}, 3.2f, c);
    // Must equal dot_slot in button_content_metrics, or the content drifts from the space measured
    // for it.
    x += 13.0f;
  }
  const float icon = size.icon_size;
  if (has_leading) {
    paint_icon(config.leading_icon, p, Rect{{x, yc - icon / 2.0f}, {x + icon, yc + icon / 2.0f}}, label_colour);
    x += m.leading_slot;
  }
  float shortcut_min_x = x + 6.0f;
  if (has_label) {
    // The label ends where the shortcut, trailing icon and right padding begin. In a button too
    // narrow for these, the limit stops at x, so the clip width never goes negative.
    const float r = std::max(x, rect.right() - (m.trailing_slot + m.right_padding + m.shortcut_slot));
    // A label that fits is not clipped: the renderer's whole-pixel scissor
    // would shave the last glyph of a label that ends exactly at R.
    const Painter lp = label->size.x > r - x ? p.with_clip_rect(Rect{{x, rect.top()}, {r, rect.bottom()}}) : p;
    lp.galley({x, yc - label->size.y / 2.0f}, label, label_colour);
    shortcut_min_x = r + 6.0f;
  }
  float shortcut_right = rect.right() - m.right_padding;
  if (has_trailing) {
    const Rect sq = Rect::from_center_size({rect.right() - m.right_padding - icon / 2.0f, yc}, {icon, icon});
    paint_icon(config.trailing_icon, p, sq, label_colour);
    shortcut_right = sq.left() - 6.0f;
  }
  if (shortcut && !shortcut->text.empty()) {
    // The shortcut slot holds 12 more than the text, so a shortcut normally starts at least 12
    // past the label's limit. The minimum takes over only in a cramped button, where the shortcut
    // is pushed right and clipped instead of covering the label.
    const float sx = std::max(shortcut_right - shortcut->size.x, shortcut_min_x);
    paint_galley_at(p, shortcut, {sx, yc - shortcut->size.y / 2.0f}, scale_color(label_colour, 0.72f));
  }
  if (focused) paint_focus_outline(p, rect, size.radius, config.variant, theme);
  swallow_activation_keys(region, response);
  return response;
}

// No measuring is needed, as the size comes from the table. The tooltip also serves as the
// accessible label and, without an explicit id, as the source of the id.
Response show_tool_button(Region& region, const ToolButtonConfig& config) {
  const Theme theme = current_theme(region);
  const ToolButtonMetrics size = tool_button_metrics(theme, config.size);
  auto [rect, response] =
      region.allocate_exact_size(size.size, control_id(region, config.id, config.tooltip, config.icon), Sense::clicks());
  const bool enabled = region.is_enabled();
  register_tool_button_info(region, response, make_button_info(config.tooltip, config.selected, enabled));
  if (region.is_visible() && rect.intersects(region.clip_rect())) {
    const bool focused = shows_focus(region, response);
    const float hover = hover_level(region, response.id, enabled && (response.hovered || focused));
    const bool pressed = enabled && response.is_pointer_button_down_on;
    const ButtonColors colors = button_colors(theme, config.variant, config.selected);
    // An unselected Ghost icon brightens with the same hover level as its background, so the two
    // fade together.
    const Color32 icon_colour = config.variant == ButtonVariant::Ghost && !config.selected
                                    ? mix_colors(theme.text_muted, theme.text, hover)
                                    : colors.text;
    const Painter p = region.painter().with_clip_rect(rect);
    const Color32 fill = fill_now(theme, colors, pressed, hover);
    const CornerRadius radius = CornerRadius::same(size.radius);
    if (fill.a != 0) {
      p.rect_filled(rect, radius, fill);
      if (enabled) {
        if (solid_variant(config.variant)) {
          paint_top_highlight(p, rect, radius, white_alpha(theme.dark ? 24 : 36));
        } else if (config.variant == ButtonVariant::Secondary) {
          paint_top_highlight(p, rect, radius, white_alpha(theme.dark ? 14 : 88));
        }
      }
    }
    if (config.variant == ButtonVariant::Secondary) {
      const Color32 edge = config.selected ? mix_colors(theme.border, theme.accent, theme.dark ? 0.45f : 0.35f)
                                           : mix_colors(theme.border, theme.text_muted, theme.dark ? 0.20f : 0.14f);
      p.rect_stroke(rect, radius, {1.0f, edge}, StrokeKind::Inside);
    }
    const Rect box = Rect::from_center_size(rect.center(), {size.icon_box, size.icon_box});
    paint_icon(config.icon, p, box, icon_colour);
    if (config.badge_tone != NoticeTone::None) {
      // Puts the badge at the icon box's upper right corner, but keeps its centre 4 from the
      // edges, the radius of the outer ring, so the clip does not cut it. In a Small button, 24
      // wide with a 14 box, the centre is at 19.5, 5.5. The surface-coloured ring separates the
      // dot from the icon.
      const Vec2 c{std::min(rect.right() - 4.0f, box.right() + 0.5f), std::max(rect.top() + 4.0f, box.top() + 0.5f)};
      p.circle_filled(c, 4.0f, theme.surface);
      p.circle_filled(c, 2.75f, dot_colour(theme, config.badge_tone));
    }
    if (focused) paint_focus_outline(p, rect, size.radius, config.variant, theme);
  }
  show_hover_text(response, config.tooltip);
  return response;
}

// Needs a click and focus in the same frame. It does not ask whether the click came from a key or
// the pointer, so a pointer click on a focused control also removes these keys.
void swallow_activation_keys(Region& region, const Response& response) {
  InputState& in = region.ctx().input();
  if (!in.window_focused() || !response.has_focus || !response.clicked()) return;
  for (Key key : {Key::Space, Key::Enter}) {
    // The counter runs through all eight combinations of Alt, Shift and Super, one consume_key
    // call for each.
    for (int bits = 0; bits < 8; ++bits) {
      Modifiers m;
      m.alt = (bits & 1) != 0;
      m.shift = (bits & 2) != 0;
      m.super = (bits & 4) != 0;
      in.consume_key(m, key);
    }
  }
}

AccessNode make_button_info(std::string_view label, bool selected, bool enabled) {
  AccessNode n;
  n.role = AccessRole::Button;
  n.label = std::string(label);
  n.enabled = enabled;
  // Left unset when false, so an ordinary button does not present itself as an unselected toggle.
  // A caller that wants an explicit false sets it afterwards, as the card does.
  if (selected) n.selected = true;
  return n;
}

// The id and rect always come from the response and overwrite whatever info held.
void register_button_info(Region& region, const Response& response, AccessNode info) {
  Context& ctx = region.ctx();
  if (!ctx.accessibility_enabled()) return;
  info.id = response.id;
  info.rect = response.rect;
  ctx.record_access_node(std::move(info));
}

void register_tool_button_info(Region& region, const Response& response, AccessNode info) {
  register_button_info(region, response, std::move(info));
}

}  // namespace tessel
