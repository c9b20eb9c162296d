/*
 * Builds the centred foreground area of a dialog and paints its scrim, shadow, outline, badge,
 * header and footer. The area registers a full-window backdrop before the content runs, and the
 * backdrop's response later feeds the dismissal check together with the panel's rectangle. The
 * scrim, shadow and outline take a progress value from 0 to 1 and draw nothing near 0. Only the
 * dismissal check keeps state between passes: one flag saying whether the last primary press armed
 * the scrim.
 */
#include <algorithm>
#include <cmath>

#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/components/modal.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/theme/ui_fonts.hpp"
#include "kit/tessel/ui/areas.hpp"

namespace tessel {
namespace {

std::uint8_t round_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace

ModalArea show_modal_area(Context& ctx, Id area, Vec2 offset, const std::function<Rect(Region&)>& content) {
  const Rect window = ctx.screen_rect();
  AreaSpec spec;
  spec.id = area;
  spec.order = Order::Foreground;
  // The offset moves the panel only; the backdrop below uses the window rectangle, so it covers
  // the whole window during the enter motion.
  spec.pos = window.center() + offset;
  spec.pivot = Align2::center_center();
  spec.modal = true;
  spec.kind = RegionKind::Modal;
  ModalArea out;
  const AreaResult r = show_area(ctx, spec, [&](Region& region) {
    // First, so that every widget of the panel lies above it.
    out.backdrop = region.interact(window, area.with("backdrop"), Sense::clicks().without_focus());
    out.panel = content(region);
  });
  out.layer = r.layer;
  return out;
}

void paint_modal_scrim(Context& ctx, Region& region, bool dark, float t) {
  const Rect window = ctx.screen_rect();
  t = std::clamp(t, 0.0f, 1.0f);
  // Written as a negation so that a NaN progress, which clamp lets through, also draws nothing.
  if (!(t > 0.002f) || window.width() <= 2.0f || window.height() <= 2.0f) return;
  const ViewportInfo& v = ctx.input().viewport();
  // A windowed view gets rounded scrim corners; a maximized or fullscreen one is covered right
  // into its corners.
  const std::uint8_t radius = v.maximized || v.fullscreen ? 0 : 10;
  const Color32 c = dark ? Color32::unmultiplied(0x08, 0x0A, 0x0E, round_byte(128.0f * t))
                         : Color32::unmultiplied(0x0F, 0x14, 0x1E, round_byte(52.0f * t));
  region.painter().with_clip_rect(window).rect_filled(window, CornerRadius::same(radius), c);
}

// Returns the shape instead of painting it, leaving its place in the paint order to the caller.
// Both drop and strength grow with t: at 0.5 in dark mode the offset is round(10 x 0.75) = 8 px
// and the alpha 48. Near zero there is no shape at all.
std::optional<ShadowShape> paint_modal_shadow(Rect rect, std::uint8_t radius, bool dark, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  if (!(t > 0.01f)) return std::nullopt;
  Shadow s;
  s.offset = {0.0f, std::clamp(std::round((dark ? 10.0f : 8.0f) * (0.5f + t / 2.0f)), -128.0f, 127.0f)};
  s.blur = dark ? 28.0f : 24.0f;
  s.color = Color32::premultiplied(0, 0, 0, round_byte((dark ? 96.0f : 24.0f) * t));
  return ShadowShape{rect, CornerRadius::same(radius), s};
}

void paint_modal_outline(const Painter& painter, Rect rect, std::uint8_t radius, const Theme& theme, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  if (!(t > 0.01f)) return;
  // Straight-alpha base colour; its alpha scaled by t.
  const Color32 base = theme.dark ? mix_colors(theme.border, Color32::white(), 0.07f)
                                  : Color32::unmultiplied(0x0F, 0x17, 0x2A, 24);
  // The light base has alpha 24, so at t = 0.5 the stroke has alpha 12 with its hue unchanged.
  const Color32 stroke = rgb_at_alpha(base, round_byte(static_cast<float>(base.a) * t));
  painter.rect_stroke(rect, CornerRadius::same(radius), {1.0f, stroke}, StrokeKind::Inside);
  if (!theme.dark) return;
  const float inset = std::max(static_cast<float>(radius), 10.0f);
  // The highlight stops short of the rounded corners and is left out when 8 px or less would
  // remain: with a radius of 12 the panel must be wider than 32 px.
  if (rect.width() > 2.0f * inset + 8.0f) {
    painter.line_segment({rect.min.x + inset, rect.min.y + 1.0f}, {rect.max.x - inset, rect.min.y + 1.0f},
                         {1.0f, Color32::unmultiplied(255, 255, 255, round_byte(16.0f * t))});
  }
}

void paint_modal_badge(Region& region, const Theme& theme, IconId icon, NoticeTone tone) {
  auto [rect, resp] = region.allocate_exact_size({34.0f, 34.0f}, Sense::hover());
  (void)resp;
  Color32 fill, stroke, glyph;
  // Values past Error are drawn like Neutral, so tone_colour is not asked about them.
  if (tone == NoticeTone::Neutral || tone > NoticeTone::Error) {
    glyph = theme.text_muted;
    fill = theme.dark ? mix_colors(theme.surface, theme.raised, 0.55f) : theme.surface;
    stroke = theme.border;
  } else {
    glyph = tone_colour(theme, tone);
    fill = mix_colors(theme.surface, glyph, theme.dark ? 0.15f : 0.09f);
    stroke = mix_colors(theme.border, glyph, theme.dark ? 0.34f : 0.24f);
  }
  const Painter& p = region.painter();
  p.rect_filled(rect, CornerRadius::same(8), fill);
  p.rect_stroke(rect, CornerRadius::same(8), {1.0f, stroke}, StrokeKind::Inside);
  paint_icon(icon, p, Rect::from_center_size(rect.center(), {16.5f, 16.5f}), glyph);
}

bool show_modal_header(Region& region, const Theme& theme, const ModalSpec& h, float panel_width) {
  bool close = false;
  FrameSpec frame;
  frame.inner = {20, 16, 15, 13};
  frame.radius = {12, 12, 0, 0};
  frame.fill = theme.dark ? mix_colors(theme.raised, theme.surface, 0.24f) : theme.raised;
  show_frame(region, frame, [&](Region& inner) {
    // The band matches the 34 px badge when there is one, so that the title and close button are
    // centred against it.
    const float band = h.badge_tone != NoticeTone::None ? 34.0f : 28.0f;
    fixed_width_child(inner, std::max(panel_width - 36.0f, 40.0f), Layout::left_to_right(Align::Center), [&](Region& row) {
      const bool badge = h.badge_tone != NoticeTone::None;
      if (badge) {
        paint_modal_badge(row, theme, h.icon, h.badge_tone);
        row.add_space(8.0f);
      }
      const float title_w = modal_title_width(panel_width, h.show_close, badge, row.spacing().x);
      show_dialog_title_block(row, theme, title_w, h.title, h.subtitle);
      if (h.show_close) {
        // Laid out from the right, so the close button sits at the row's far end whatever width
        // the title used.
        ChildSpec end;
        end.layout = Layout::right_to_left(Align::Center);
        row.child(end, [&](Region& r) { close = dialog_close_button(r, h.close_label); });
      }
    }, band);
  });
  return close;
}

void paint_hairline(Region& region, float width, Color32 colour) {
  auto [rect, resp] = region.allocate_exact_size({width, 1.0f}, Sense::hover());
  (void)resp;
  const float y = rect.center().y;
  region.painter().line_segment({rect.min.x, y}, {rect.max.x, y}, {1.0f, colour});
}

void show_dialog_title_block(Region& row, const Theme& theme, float width, std::string_view title,
                             const std::optional<std::string>& subtitle) {
  fixed_width_child(row, width, Layout::top_down(Align::Min), [&](Region& block) {
    set_vertical_spacing(block, 2.0f);
    wrapped_label(block, title, named_text_style_font(block, 15.5f), theme.text);
    if (subtitle) wrapped_label(block, *subtitle, FontId::proportional(12.0f), theme.text_muted);
  });
}

bool dialog_close_button(Region& region, const std::string& label) {
  ToolButtonConfig t;
  t.tooltip = label;
  t.icon = icon::Close;
  t.variant = ButtonVariant::Ghost;
  t.size = ToolButtonSize::Medium;
  t.id = region.make_id("close");  // its label is often the footer's Cancel too
  return show_tool_button(region, t).clicked();
}

float show_dialog_footer(Region& region, const FrameSpec& frame, float content_width, Vec2 spacing,
                         const RegionFill& footer) {
  const Response framed = show_frame(region, frame, [&](Region& inner) {
    // Set before the row is made, so that the caller's footer content is laid out with this
    // spacing.
    set_item_spacing(inner, spacing);
    ChildSpec row;
    row.max_rect = Rect::from_min_size(inner.cursor(), {content_width, std::max(inner.style().spacing.interact_size_y, 28.0f)});
    row.layout = Layout::left_to_right(Align::Center);
    inner.child(row, [&](Region& r) {
      // Claims the full width even for a narrow footer; otherwise the frame would shrink to the
      // buttons.
      r.expand_to_include(Rect::from_min_size(r.max_rect().min, {content_width, 0.0f}));
      footer(r);
    });
  });
  return framed.rect.height();
}

// Call it in every pass, since press and release usually fall in different ones and the flag links
// them. A press on the scrim followed by a release over the panel does not close, nor does a press
// in the panel followed by a release on the scrim. The press is handled before the release, so a
// click that fits into one pass still counts.
bool scrim_dismiss_requested(Context& ctx, Id id, const Response& backdrop, Rect panel) {
  const Id key = id.with("scrim-armed");
  const InputState& in = ctx.input();
  const Rect window = ctx.screen_rect();
  const std::optional<Vec2> pos = in.latest_pos();
  const bool on_scrim = pos && window.contains(*pos) && !panel.contains(*pos);
  bool layer_ok = true;
  if (pos) {
    const std::optional<LayerId> top = ctx.layer_at(*pos);
    // A press on another layer above the middle order, such as a popup over the dialog, must not
    // arm the scrim even when it lies outside the panel. The backdrop's own layer, lower layers
    // and empty space may.
    layer_ok = !top || *top == backdrop.layer || top->order == Order::Background || top->order == Order::Middle;
  }
  // Each primary press overwrites the flag, so one inside the panel clears what an earlier press
  // left.
  if (in.button_pressed(PointerButton::Primary)) ctx.memory().insert_temp<bool>(key, on_scrim && layer_ok);
  if (backdrop.clicked()) {
    if (!pos || !panel.contains(*pos)) {
      // Dropped here because this return skips the release branch, which would otherwise consume
      // the flag.
      ctx.memory().remove<bool>(key);
      return true;
    }
  }
  if (in.button_released(PointerButton::Primary)) {
    // Taking the flag clears it whether or not the dialog closes, so one press serves one release
    // at most.
    const bool armed = ctx.memory().take<bool>(key).value_or(false);
    return armed && on_scrim;
  }
  return false;
}

}  // namespace tessel
