/*
 * Lays out a notice block inside a tinted frame and reports whether its action or close button was
 * clicked. The content width is measured first, and from it the metrics choose between a row with
 * icon, text and buttons side by side and a stacked form for little room. An action that does not
 * fit beside the text gets its own row beneath either form. The layouts write clicks into one
 * shared result, which also carries the frame's response.
 */
#include "kit/tessel/components/callout.hpp"

#include <algorithm>
#include <cmath>

#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/components/toast_stack.hpp"
#include "kit/tessel/primitives/painters.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"

namespace tessel {

// With width 320, a close button and a 40 wide action label, the action takes 76 and the room is
// 260. That leaves 174 after the action and its margin of 10, at least 170, so it stays inline; at
// width 310 only 164 is left and it moves below.
CalloutMetrics callout_metrics(float width, bool dismissible, std::optional<float> action_label_width) {
  CalloutMetrics m;
  m.dismiss_reserve = dismissible ? 30.0f : 0.0f;
  if (action_label_width) m.action_width = std::max(*action_label_width + 22.0f, 76.0f);
  const float room = width - m.icon_size - m.gap - m.dismiss_reserve;
  // Also true without an action, so this flag alone does not mean there is a button to draw.
  m.action_inline = m.action_width == 0.0f || room - (m.action_width + 10.0f) >= 170.0f;
  m.wide = room >= 88.0f;  // false for a NaN room
  return m;
}

namespace {

struct CalloutLook {
  Theme theme;
  Color32 tone;
  Color32 body;
  IconId icon;
};

// The caller must have checked that action_label is set, because it is dereferenced here.
bool action_button(Region& region, const Callout& c, float min_width) {
  ButtonConfig b;
  b.label = *c.action_label;
  // A width that is not finite or not positive becomes 0, which leaves the label to set the
  // button's width.
  b.min_width = std::isfinite(min_width) && min_width > 0.0f ? min_width : 0.0f;
  b.variant = c.tone == NoticeTone::Error ? ButtonVariant::DangerSoft : ButtonVariant::Secondary;
  b.size = ControlSize::Small;
  return show_button(region, b).clicked();
}

// The Small button is 24 wide; with the spacing of 6 in the trailing group it fills the 30 that
// the metrics reserve.
bool dismiss_button(Region& region, const Callout& c) {
  ToolButtonConfig t;
  t.tooltip = c.dismiss_label;
  t.icon = icon::Close;
  t.variant = ButtonVariant::Ghost;
  t.size = ToolButtonSize::Small;
  return show_tool_button(region, t).clicked();
}

void wide_layout(Region& region, const Callout& c, const CalloutLook& look, const CalloutMetrics& m, float width,
                 CalloutResponse& out) {
  ChildSpec row;
  row.layout = Layout::left_to_right(Align::Min);
  region.child(row, [&](Region& r) {
    set_item_spacing(r, {m.gap, r.spacing().y});
    auto [cell, resp] = r.allocate_exact_size({m.icon_size + 4.0f, 22.0f}, Sense::hover());
    (void)resp;
    if (c.tone != NoticeTone::Neutral) {
      const std::uint8_t a = look.theme.dark ? 28 : 22;
      r.painter().circle_filled(cell.center(), 11.0f, Color32::unmultiplied(look.tone.r, look.tone.g, look.tone.b, a));
    }
    paint_icon(look.icon, r.painter(), Rect::from_center_size(cell.center(), {15.5f, 15.5f}), look.tone);
    const bool inline_action = m.action_inline && m.action_width > 0.0f;
    const float a = inline_action ? m.action_width + m.gap : 0.0f;
    // Takes off the icon cell (20 + 4), the gap and the buttons, so long text wraps before
    // reaching them. At width 320 with a close button and a 76 wide action this is 320 - 24 - 10 -
    // 116 = 170.
    const float text_w = std::max(width - 20.0f - 4.0f - m.gap - (m.dismiss_reserve + a), 1.0f);
    fixed_width_child(r, text_w, Layout::top_down(Align::Min), [&](Region& col) {
      set_vertical_spacing(col, 3.0f);
      wrapped_label(col, c.title, FontId::proportional(13.0f), look.theme.text);
      if (!c.body.empty()) wrapped_label(col, c.body, FontId::proportional(12.0f), look.body);
    });
    if (c.dismissible || inline_action) {
      ChildSpec trailing;
      trailing.layout = Layout::right_to_left(Align::Min);
      // Runs from right to left, so the close button, added first, ends up at the far edge with
      // the action to its left.
      r.child(trailing, [&](Region& t) {
        set_item_spacing(t, {6.0f, t.spacing().y});
        if (c.dismissible && dismiss_button(t, c)) out.dismissed = true;
        if (inline_action && action_button(t, c, m.action_width)) out.action_clicked = true;
      });
    }
  });
}

void narrow_layout(Region& region, const Callout& c, const CalloutLook& look, CalloutResponse& out) {
  // The row is 24 high to hold the Small close button, or 18 for the icon alone.
  row_child(region, c.dismissible ? 24.0f : 18.0f, Layout::left_to_right(Align::Center), [&](Region& r) {
    auto [cell, resp] = r.allocate_exact_size({18.0f, 18.0f}, Sense::hover());
    (void)resp;
    paint_icon(look.icon, r.painter(), cell, look.tone);
    if (c.dismissible) {
      ChildSpec close;
      close.layout = Layout::right_to_left(Align::Center);
      r.child(close, [&](Region& t) {
        if (dismiss_button(t, c)) out.dismissed = true;
      });
    }
  });
  region.add_space(4.0f);
  wrapped_label(region, c.title, FontId::proportional(13.0f), look.theme.text);
  if (!c.body.empty()) {
    region.add_space(2.0f);
    wrapped_label(region, c.body, FontId::proportional(12.0f), look.body);
  }
}

}  // namespace

IconId callout_icon(IconId icon, NoticeTone tone) noexcept { return icon != ICON_NONE ? icon : toast_tone_icon(tone); }

CalloutResponse show_callout(Region& region, const Callout& c) {
  CalloutLook look;
  look.theme = current_theme(region);
  const Theme& theme = look.theme;
  // A tone value beyond Error is drawn as Neutral, here and in the frame colours below.
  look.tone = tone_colour(theme, c.tone <= NoticeTone::Error ? c.tone : NoticeTone::Neutral);
  look.icon = callout_icon(c.icon, c.tone);
  look.body = mix_colors(theme.text, theme.text_muted, 0.62f);
  FrameSpec frame;
  if (c.tone == NoticeTone::Neutral || c.tone > NoticeTone::Error) {
    frame.fill = theme.surface;
    frame.stroke = {1.0f, mix_colors(theme.surface, theme.border, 0.35f)};
  } else {
    frame.fill = mix_colors(theme.raised, look.tone, theme.dark ? 0.09f : 0.055f);
    frame.stroke = {1.0f, mix_colors(frame.fill, look.tone, theme.dark ? 0.18f : 0.14f)};
  }
  frame.inner = {13, 13, 10, 10};
  frame.radius = CornerRadius::same(8);

  CalloutResponse out;
  ChildSpec scope;
  // The salt goes into the scope's id, so callouts with the same button labels can be told apart
  // by giving them different salts.
  scope.id_number = c.id_salt;
  scope.id_salt = "callout";
  scope.layout = Layout::top_down(Align::Min);
  region.child(scope, [&](Region& s) {
    out.response = show_frame(s, frame, [&](Region& inner) {
      const float width = std::max(inner.available_width(), 1.0f);
      if (std::isfinite(inner.available_width())) {
        // A zero-height strip stretches the content to the full width, so the frame spans it even
        // around short text. An infinite width is left out, as it would stretch the frame without
        // end.
        inner.expand_to_include(Rect::from_min_size(inner.cursor(), {inner.available_width(), 0.0f}));
      }
      std::optional<float> label_width;
      // Measured at 12, the text size of the Small button that will show the label.
      if (c.action_label) label_width = text_width(inner.ctx(), *c.action_label, FontId::proportional(12.0f));
      const CalloutMetrics m = callout_metrics(width, c.dismissible, label_width);
      if (m.wide) {
        wide_layout(inner, c, look, m, width, out);
      } else {
        narrow_layout(inner, c, look, out);
      }
      // This also covers the narrow layout, which draws no action itself: its room is below 88, so
      // an action there can never count as inline.
      if (!m.action_inline && c.action_label) {
        inner.add_space(8.0f);
        row_child(inner, control_metrics(look.theme, ControlSize::Small).height, Layout::right_to_left(Align::Center), [&](Region& r) {
          r.expand_to_include(Rect::from_min_size(r.max_rect().min, {r.max_rect().width(), 0.0f}));
          if (action_button(r, c, std::min(m.action_width, std::max(r.available_width(), 1.0f)))) {
            out.action_clicked = true;
          }
        });
      }
    });
    // Painted after the frame, because its rect is known only once the content has been laid out.
    paint_top_highlight(s.painter(), out.response.rect, CornerRadius::same(8),
                        Color32::unmultiplied(255, 255, 255, theme.dark ? 12 : 95));
  });
  if (c.hover_text && !c.hover_text->empty()) show_hover_text(out.response, *c.hover_text);
  return out;
}

}  // namespace tessel
