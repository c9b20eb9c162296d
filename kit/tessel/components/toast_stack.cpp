/*
 * Draws the caller's toasts as one column in a floating foreground area and returns the buttons
 * clicked in this pass. `show_toast_stack` settles width and anchor, then opens a child region per
 * toast, where `toast_frame` lays out badge, text column and buttons. All of them append to a
 * single vector captured by reference, so the order of drawing is the order of events. Nothing is
 * kept here between calls.
 */
#include "kit/tessel/components/toast_stack.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/primitives/painters.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/areas.hpp"

namespace tessel {
namespace {

constexpr float gap_between_toasts = 8.0f;

Color32 white(std::uint8_t alpha) { return Color32::unmultiplied(255, 255, 255, alpha); }

// Lines of a detail text: a line ends at LF, a CR before it is dropped.
template <class F>
void for_each_detail_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Only a CR directly before an LF goes: "b\r\n" gives "b", while a last line "b\r" without LF
    // keeps its CR.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) f(line);
    // Has to come before the prefix is removed: npos + 1 wraps to 0, nothing would be cut and the
    // loop would never end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

void toast_badge(Region& row, const Theme& theme, Color32 tone, IconId icon) {
  auto [cell, resp] = row.allocate_exact_size({26.0f, 26.0f}, Sense::hover());
  (void)resp;
  const Painter& p = row.painter();
  const CornerRadius r = CornerRadius::same(8);
  p.rect_filled(cell, r, mix_colors(theme.raised, tone, theme.dark ? 0.18f : 0.11f));
  // Stroked on the inside so that the outline stays within the 26 px cell that was allocated.
  p.rect_stroke(cell, r, {1.0f, mix_colors(theme.border, tone, theme.dark ? 0.40f : 0.30f)}, StrokeKind::Inside);
  paint_icon(icon, p, Rect::from_center_size(cell.center(), {14.5f, 14.5f}), tone);
}

// Draws one toast. `i` is its position in the caller's list and goes into the events unchanged;
// the toast's own id plays no part here.
void toast_frame(Region& column, const Theme& theme, const ToastStack& stack, const Toast& toast, std::uint64_t i,
                 float width, std::vector<ToastEvent>& events) {
  // A tone beyond the last enumerator is coloured as Neutral. The icon lookup takes the raw value
  // because its default case already covers it.
  const Color32 tone = tone_colour(theme, toast.tone <= NoticeTone::Error ? toast.tone : NoticeTone::Neutral);
  FrameSpec frame;
  frame.stroke = {1.0f, mix_colors(theme.border, tone, theme.dark ? 0.34f : 0.24f)};
  frame.shadow = theme.dark ? Shadow{{0, 18}, 44, 0, Color32::premultiplied(0, 0, 0, 168)}
                            : Shadow{{0, 14}, 36, 0, Color32::premultiplied(0, 0, 0, 36)};
  frame.inner = {12, 10, 11, 11};
  frame.fill = theme.raised;
  frame.radius = CornerRadius::same(11);
  const Response framed = show_frame(column, frame, [&](Region& inner) {
    // The 24 px are the side margins of 12 and 10 plus a 1 px border on each side: a stack of 328
    // leaves 304 for the row.
    fixed_width_child(inner, width - 24.0f, Layout::left_to_right(Align::Min), [&](Region& row) {
      toast_badge(row, theme, tone, toast_tone_icon(toast.tone));
      const float reserve = toast.dismissible ? 28.0f : 0.0f;
      // Worked out after the badge has been allocated and with room held back for the close
      // button, so that long text wraps before it. The floor of 48 keeps a usable column in a very
      // narrow row.
      const float text_width = std::max(row.available_width() - row.spacing().x - reserve, 48.0f);
      fixed_width_child(row, text_width, Layout::top_down(Align::Min), [&](Region& text) {
        set_vertical_spacing(text, 3.0f);
        wrapped_label(text, toast.message, FontId::proportional(12.5f), theme.text);
        if (toast.detail) {
          for_each_detail_line(*toast.detail, [&](std::string_view line) {
            wrapped_label(text, line, FontId::proportional(11.5f), theme.text_muted);
          });
        }
        // Presence alone decides: an empty label that is set still makes a button.
        if (toast.action_label) {
          text.add_space(3.0f);
          ButtonConfig b;
          b.label = *toast.action_label;
          b.variant = ButtonVariant::Secondary;
          b.size = ControlSize::Small;
          if (show_button(text, b).clicked()) events.push_back({toast_action_clicked, i});
        }
      });
      if (toast.dismissible) {
        ChildSpec close;
        // Laid out from the right, the button sticks to the row's right edge whatever width the
        // text really took.
        close.layout = Layout::right_to_left(Align::Min);
        row.child(close, [&](Region& c) {
          ToolButtonConfig t;
          t.tooltip = stack.dismiss_label;
          t.icon = icon::Close;
          t.variant = ButtonVariant::Ghost;
          t.size = ToolButtonSize::Small;
          if (show_tool_button(c, t).clicked()) events.push_back({toast_close_clicked, i});
        });
      }
    });
  });
  // Comes last because the frame's rect is known only after its content has been laid out.
  paint_top_highlight(column.painter(), framed.rect, CornerRadius::same(11), white(theme.dark ? 24 : 150));
}

}  // namespace

// Neutral, Info and values outside the enum share the default.
IconId toast_tone_icon(NoticeTone tone) noexcept {
  switch (tone) {
    case NoticeTone::Success: return 131;
    case NoticeTone::Warning: return 133;
    case NoticeTone::Error: return 134;
    default: return 132;
  }
}

// Leaves 16 px on either side of the window: 300 gives 268. The cap is applied last, so a
// `max_width` below 160 is honoured.
float toast_stack_width(Rect window, float max_width) noexcept {
  return std::min(max_width, std::max(window.width() - 32.0f, 160.0f));
}

std::vector<ToastEvent> show_toast_stack(Context& ctx, ToastStack stack, std::span<const Toast> toasts) {
  std::vector<ToastEvent> events;
  if (toasts.empty()) return events;
  const Theme theme = context_theme(ctx);
  const Rect window = ctx.screen_rect();
  const float w = toast_stack_width(window, stack.max_width);

  AreaSpec area;
  area.id = stack.id;
  area.order = Order::Foreground;
  switch (stack.placement) {
    case ToastPlacement::BottomRight:
      area.pos = {window.right() - 16.0f, window.bottom() - stack.offset.value_or(40.0f)};
      // Pinned by its lower edge, the column grows upwards as toasts are added.
      area.pivot = {Align::Max, Align::Max};
      break;
    case ToastPlacement::BottomCentre:
      area.pos = {window.center().x, window.bottom() - stack.offset.value_or(40.0f)};
      area.pivot = {Align::Center, Align::Max};
      break;
    case ToastPlacement::TopRight: {
      const float right_aligned = window.right() - w - 16.0f;
      // The left margin of 8 px wins when the window can't hold both margins, and it also replaces
      // a NaN.
      const float x = std::isnan(right_aligned) ? window.left() + 8.0f : std::max(window.left() + 8.0f, right_aligned);
      area.pos = {x, window.top() + stack.offset.value_or(54.0f)};
      area.constrain = false;  // the formula keeps it inside
      break;
    }
  }
  show_area(ctx, area, [&](Region& region) {
    // The area's size is still unknown in this pass, so the frame is run again before anything is
    // shown.
    if (region.is_sizing_pass()) ctx.request_discard("measure tessel_kit::ToastStack before presenting");
    fixed_width_child(region, w, Layout::top_down(Align::Min), [&](Region& column) {
      set_vertical_spacing(column, gap_between_toasts);
      for (std::size_t i = 0; i < toasts.size(); ++i) {
        const Toast& toast = toasts[i];
        ChildSpec spec;
        spec.id_salt = fmt::format("{:016x}", toast.id);
        // The position sets two toasts apart even when the caller gave both the same id.
        spec.id_number = i;
        spec.layout = Layout::top_down(Align::Min);
        column.child(spec, [&](Region& slot) { toast_frame(slot, theme, stack, toast, i, w, events); });
      }
    });
  });
  return events;
}

}  // namespace tessel
