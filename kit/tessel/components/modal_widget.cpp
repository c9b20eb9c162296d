/*
 * Lays out and shows a modal dialog: a scrim, a raised panel with header, scrolling body and
 * optional footer, and the rules for dismissing it. show_modal works out sizes and entrance motion
 * first, then draws through show_modal_area, where panel_layout fills the panel. The footer height
 * needed for the body is known only after the footer is drawn, so it is kept in memory under
 * modal_footer_key and corrected by a repaint. Escape and scrim presses are judged after the
 * content has run, so the content sees input first.
 */
#include <algorithm>
#include <cmath>

#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/components/modal.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/input_queries.hpp"
#include "kit/tessel/ui/memory_values.hpp"
#include "kit/tessel/ui/scroll_area.hpp"

namespace tessel {
namespace {

// Worked out once per pass by show_modal before anything is drawn; panel_layout only reads it.
struct PanelPlan {
  Theme theme;
  ModalEnterMotion motion;
  Vec2 size;
  float content_width = 0.0f;
  float footer_height = 0.0f;
};

Color32 footer_fill(const Theme& t) { return t.dark ? mix_colors(t.background, t.surface, 0.48f) : t.surface; }
Color32 hairline_colour(const Theme& t) { return t.dark ? mix_colors(t.border, t.raised, 0.30f) : t.border; }

// Stacks header, hairline, body, hairline and footer with zero spacing, so the heights add up
// exactly. The caller's own spacing is saved first and given back to the body and footer content.
// Sets closed but never clears it.
void panel_layout(Region& region, const ModalSpec& spec, const PanelPlan& plan, const RegionFill& body,
                  const RegionFill& footer, bool& closed) {
  const Vec2 spacing = region.spacing();
  const Theme& theme = plan.theme;
  fixed_width_child(region, plan.size.x, Layout::top_down(Align::Min), [&](Region& col) {
    set_vertical_spacing(col, 0.0f);
    const float top = col.cursor().y;
    if (show_modal_header(col, theme, spec, plan.size.x)) closed = true;
    const float header_h = col.cursor().y - top;
    const bool has_footer = static_cast<bool>(footer);
    const float body_h = modal_body_height(plan.size.y, header_h, has_footer, plan.footer_height);
    paint_hairline(col, plan.size.x, hairline_colour(theme));

    FrameSpec body_frame;
    // The vertical margins come to 16 + 14 = 30 with a footer and 16 + 20 = 36 without.
    // modal_body_height subtracts the same two sums, so change both together.
    body_frame.inner = {20, 20, 16, static_cast<std::int8_t>(has_footer ? 14 : 20)};
    show_frame(col, body_frame, [&](Region& inner) {
      set_item_spacing(inner, spacing);
      fixed_width_child(inner, plan.content_width, Layout::top_down(Align::Min), [&](Region& w) {
        show_vertical_scroll(w, spec.id.with("modal-body"), std::max(body_h - 3.0f, 0.0f), body);
      });
    });

    if (!has_footer) return;
    paint_hairline(col, plan.size.x, hairline_colour(theme));
    FrameSpec foot;
    foot.inner = {20, 20, 12, 12};
    foot.fill = footer_fill(theme);
    foot.radius = {0, 0, 12, 12};
    const float framed = show_dialog_footer(col, foot, plan.content_width, spacing, footer);
    const float measured = std::max(framed + 1.0f, modal_default_footer_height);
    // The half-point tolerance keeps rounding noise from storing a new height and asking for a
    // repaint on every pass.
    if (std::abs(measured - plan.footer_height) > 0.5f) {
      modal_f32_set(region.ctx(), modal_footer_key(spec.id), measured);
      region.ctx().request_repaint();
    }
  });
}

}  // namespace

// A NaN width or an absent or NaN max_height means all the room there is. The minimum of 180 by
// 120 gives way to smaller bounds: in bounds 800 wide a width of 100 becomes 180, but in bounds
// 150 wide it becomes 150.
Vec2 modal_panel_size(Rect bounds, float width, std::optional<float> max_height) noexcept {
  const float W = bounds.width();
  const float H = bounds.height();
  const float w = std::isnan(width) ? W : width;
  const float mh = max_height && !std::isnan(*max_height) ? *max_height : H;
  return {std::max(std::min(w, W), std::min(W, 180.0f)), std::max(std::min(mh, H), std::min(H, 120.0f))};
}

// Can be negative when the panel is short; panel_layout clamps the result at zero.
float modal_body_height(float panel_height, float header_height, bool has_footer, float footer_height) noexcept {
  return panel_height - header_height - (has_footer ? 30.0f : 36.0f) - (has_footer ? footer_height : 0.0f);
}

// With a 480 panel, sx 8, a close button and a badge, this leaves 480 - 36 - 38 - 60 = 346. It
// never drops below 32.
float modal_title_width(float panel_width, bool show_close, bool has_badge, float sx) noexcept {
  const float c = show_close ? 30.0f + sx : 0.0f;
  const float b = has_badge ? 2.0f * sx + 44.0f : 0.0f;
  return std::max(panel_width - 36.0f - c - b, 32.0f);
}

Id modal_footer_key(Id modal) { return modal.with("footer-height"); }

ModalResponse show_modal(Context& ctx, const ModalSpec& spec, const RegionFill& body, const RegionFill& footer) {
  PanelPlan plan;
  plan.theme = context_theme(ctx);
  plan.size = modal_panel_size(modal_bounds(ctx), spec.width, spec.max_height);
  // Read before the content runs, so a popup that was open as the pass began still holds off
  // Escape and scrim dismissal, even if the content closes it meanwhile.
  const bool popup_open = ctx.any_popup_open();
  plan.content_width = std::max(plan.size.x - 40.0f, 40.0f);
  plan.footer_height = footer ? modal_f32_get(ctx, modal_footer_key(spec.id)).value_or(modal_default_footer_height) : 0.0f;
  const Id area_id = spec.id.with("dialog");
  // Must be read before show_modal_area records this pass's rectangle; it is compared with the new
  // size below.
  const std::optional<Rect> previous = ctx.area_was_shown_last_frame(area_id) ? ctx.area_rect(area_id) : std::nullopt;
  plan.motion = modal_enter_motion(ctx, spec.id, spec.present_at_once);

  ModalResponse out;
  const ModalArea area = show_modal_area(ctx, area_id, {0.0f, plan.motion.offset}, [&](Region& region) {
    if (spec.present_at_once && region.is_sizing_pass()) {
      ctx.request_discard("measure startup dialog before presenting the workspace");
    }
    paint_modal_scrim(ctx, region, plan.theme.dark, plan.motion.scrim_fade);
    ChildSpec limit;
    limit.layout = Layout::top_down(Align::Min);
    limit.max_rect = Rect::from_min_size(region.cursor(), {plan.size.x, plan.size.y});
    Rect panel;
    region.child(limit, [&](Region& r) {
      // The shadow needs the panel's final rectangle, so its place in the paint order is reserved
      // here and filled after the panel is laid out, beneath it.
      const SlotId slot = r.painter().add_slot();
      ChildSpec scope;
      // A scope of its own confines the fade to the panel; the shadow and outline are painted
      // through the outer region and take their own motion values.
      r.child(scope, [&](Region& s) {
        const float fade = plan.motion.panel_fade;
        if (std::isfinite(fade)) s.painter().multiply_opacity(std::clamp(fade, 0.0f, 1.0f));
        FrameSpec surface;
        surface.fill = plan.theme.raised;
        surface.radius = CornerRadius::same(12);
        panel = show_frame(s, surface, [&](Region& p) { panel_layout(p, spec, plan, body, footer, out.closed); }).rect;
      });
      if (auto shadow = paint_modal_shadow(panel, 12, plan.theme.dark, plan.motion.lift)) {
        r.painter().at_slot(slot).add(*shadow);
      }
      paint_modal_outline(r.painter(), panel, 12, plan.theme, plan.motion.panel_fade);
    });
    return panel;
  });
  out.rect = area.panel;

  const bool top = ctx.is_top_modal(area.layer);
  // consume_escape comes last in the condition, so the key is left for others unless this dialog
  // is on top with no popup open.
  if (spec.close_on_escape && top && !popup_open && consume_escape(ctx, Id())) out.closed = true;
  if (previous && (std::abs(previous->width() - out.rect.width()) > 0.5f ||
                   std::abs(previous->height() - out.rect.height()) > 0.5f)) {
    ctx.request_repaint();
  }
  if (spec.close_on_scrim && top && !popup_open && scrim_dismiss_requested(ctx, spec.id, area.backdrop, out.rect)) {
    out.closed = true;
  }
  return out;
}

}  // namespace tessel
