/*
 * Lays out and paints a modal sheet and reports whether the user dismissed it.
 * show_dialog_sheet_fn first gathers theme, size, motion and footer height into a plan, then runs
 * the contents inside the modal area, where sheet_layout stacks header, scrolling body and footer.
 * Escape and scrim clicks are judged after that, once the area's layer and panel rect are known.
 * The footer height travels between passes through the context's memory, because the body is laid
 * out before the footer can be measured.
 */
#include "kit/tessel/dialogs/sheet.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/tessel/components/button.hpp"
#include "kit/tessel/components/frame.hpp"
#include "kit/tessel/dialogs/motion.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/theme/ui_fonts.hpp"
#include "kit/tessel/ui/input_queries.hpp"
#include "kit/tessel/ui/memory_values.hpp"
#include "kit/tessel/ui/scroll_area.hpp"

namespace tessel {
namespace {

// Figures settled before layout starts, so that header, body and footer work from the same values
// within a pass.
struct SheetPlan {
  Theme theme;
  DialogMotion motion;
  Vec2 size;
  float footer_height = 0.0f;
};

// Converting an out-of-range float to an integer is undefined in C++, hence the clamp before the
// cast. The margins used here, 14 to 22, pass unchanged.
std::int8_t margin_byte(float v) { return static_cast<std::int8_t>(std::clamp(std::round(v), -128.0f, 127.0f)); }

bool sheet_header(Region& region, const Theme& theme, const SheetHeader& h, const std::string& close_label, float panel_w) {
  bool close = false;
  FrameSpec frame;
  frame.inner = {22, 16, 16, 14};
  frame.radius = {12, 12, 0, 0};
  frame.fill = theme.dark ? mix_colors(theme.raised, theme.surface, 0.24f) : theme.raised;
  show_frame(region, frame, [&](Region& inner) {
    // 38 is the sum of the frame's left and right margins, 22 and 16. Change them together.
    fixed_width_child(inner, std::max(panel_w - 38.0f, 40.0f), Layout::left_to_right(Align::Center), [&](Region& row) {
      set_item_spacing(row, {12.0f, row.spacing().y});
      paint_dialog_badge(row, theme, h.icon, h.badge_tone, false, 38.0f, 0.0f);
      // Room left beside the 38-unit badge with its 12-unit gap, and beside the close button if
      // there is one. A 480-unit panel with a close button gives 480 - 38 - 50 - 38 = 354.
      const float title_w = std::max(panel_w - 38.0f - 50.0f - (h.show_close ? 38.0f : 0.0f), 60.0f);
      show_dialog_title_block(row, theme, title_w, h.title, h.subtitle);
      if (h.show_close) {
        ChildSpec end;
        end.layout = Layout::right_to_left(Align::Center);
        row.child(end, [&](Region& r) { close = dialog_close_button(r, close_label); });
      }
    }, 38.0f);
  });
  return close;
}

// Sets `dismissed` on a header close click but never clears it; the caller resets it before
// layout.
void sheet_layout(Region& region, const DialogSheet& sheet, const SheetPlan& plan, const RegionFill& body,
                  const RegionFill& footer, bool& dismissed) {
  // Taken before the column's vertical spacing is set to zero, and handed back to body and footer
  // so that their contents keep the normal gaps.
  const Vec2 spacing = region.spacing();
  const Theme& theme = plan.theme;
  const float panel_w = plan.size.x;
  fixed_width_child(region, panel_w, Layout::top_down(Align::Min), [&](Region& col) {
    set_vertical_spacing(col, 0.0f);
    float header_h = 0.0f;
    float m_top = 22.0f;
    if (sheet.header) {
      const float top = col.cursor().y;
      if (sheet_header(col, theme, *sheet.header, sheet.close_label, panel_w)) dismissed = true;
      paint_hairline(col, panel_w, theme.border);
      // Measured from the cursor's travel, so the hairline under the header is counted too.
      header_h = col.cursor().y - top;
      m_top = 14.0f;
    }
    const bool has_footer = static_cast<bool>(footer);
    const float content_w = std::max(panel_w - 44.0f, 60.0f);
    const float m_bottom = has_footer ? 16.0f : 20.0f;
    // The same sum as sheet_body_height, so a change to one belongs in both. With a 600-unit
    // panel, a 70-unit header and a 58-unit footer, the body gets 600 - 70 - 14 - 16 - 58 - 4 =
    // 438.
    const float body_h = std::max(plan.size.y - header_h - m_top - m_bottom - plan.footer_height - 4.0f, 40.0f);

    FrameSpec body_frame;
    body_frame.inner = {22, 22, margin_byte(m_top), margin_byte(m_bottom)};
    show_frame(col, body_frame, [&](Region& inner) {
      set_item_spacing(inner, spacing);
      fixed_width_child(inner, content_w, Layout::top_down(Align::Min), [&](Region& w) {
        show_vertical_scroll(w, sheet.id.with("dk-body-scroll"), body_h, body);
      });
    });
    if (!has_footer) return;
    paint_hairline(col, panel_w, theme.border);
    FrameSpec foot;
    foot.inner = {22, 22, 13, 13};
    foot.fill = theme.dark ? mix_colors(theme.background, theme.surface, 0.48f) : theme.surface;
    foot.radius = {0, 0, 12, 12};
    const float framed = show_dialog_footer(col, foot, content_w, spacing, footer);
    const float measured = std::max(framed + 1.0f, sheet_default_footer_height);
    // This pass has already used the old height for the body, so the new one takes effect on the
    // next. The half-unit tolerance keeps rounding noise from requesting repaints without end.
    if (std::abs(measured - plan.footer_height) > 0.5f) {
      modal_f32_set(region.ctx(), sheet_footer_key(sheet.id), measured);
      region.ctx().request_repaint();
    }
  });
}

}  // namespace

// Limits the panel to the window less a margin of 4% a side, at most 24 units. A 1000 by 800
// window leaves 952 by 752. A NaN width or maximum height counts as not given and takes the full
// room.
Vec2 sheet_panel_size(Rect window, float width, std::optional<float> max_height) noexcept {
  const float mx = std::min(0.04f * window.width(), 24.0f);
  const float my = std::min(0.04f * window.height(), 24.0f);
  const float W = window.width() - 2.0f * mx;
  const float H = window.height() - 2.0f * my;
  const float w = std::isnan(width) ? W : width;
  const float mh = max_height && !std::isnan(*max_height) ? *max_height : H;
  // The minimum of 200 by 140 gives way when the window has less room. A 150-unit wide window
  // leaves 138, and the panel is then 138 wide, not 200.
  return {std::max(std::min(w, W), std::min(W, 200.0f)), std::max(std::min(mh, H), std::min(H, 140.0f))};
}

float sheet_body_height(float panel_height, float header_height, bool has_header, bool has_footer,
                        float footer_height) noexcept {
  const float m_top = has_header ? 14.0f : 22.0f;
  const float m_bottom = has_footer ? 16.0f : 20.0f;
  return std::max(panel_height - header_height - m_top - m_bottom - (has_footer ? footer_height : 0.0f) - 4.0f, 40.0f);
}

Id sheet_footer_key(Id sheet) { return sheet.with("dk-footer-h"); }

// A click without a usable position of its own falls back to the latest pointer position. If there
// is none either, it counts as outside the panel.
bool sheet_scrim_clicked(Context& ctx, const Response& backdrop, Rect panel) {
  if (!backdrop.clicked()) return false;
  std::optional<Vec2> pos = backdrop.interact_pointer_pos;
  if (!pos || std::isnan(pos->x) || std::isnan(pos->y)) pos = ctx.input().latest_pos();
  return !pos || !panel.contains(*pos);
}

Rect show_dialog_sheet_fn(Context& ctx, const DialogSheet& sheet, const RegionFill& body, const RegionFill& footer,
                          bool& dismissed) {
  dismissed = false;
  SheetPlan plan;
  plan.theme = context_theme(ctx);
  plan.size = sheet_panel_size(ctx.screen_rect(), sheet.width, sheet.max_height);
  plan.motion = dialog_entrance_motion(ctx, sheet.id, sheet.present_at_once);
  const float shake = sheet.shake_key ? dialog_shake_offset(ctx, *sheet.shake_key) : 0.0f;
  // Read before the contents run. A popup that closes during this pass still counts as open below,
  // so the Escape or click that closed it does not dismiss the sheet as well.
  const bool popup_open = ctx.any_popup_open();
  // Last measured height, or the default of 58 until a footer has been measured. Without a footer
  // it must be zero, since sheet_layout subtracts it regardless.
  plan.footer_height = footer ? modal_f32_get(ctx, sheet_footer_key(sheet.id)).value_or(sheet_default_footer_height) : 0.0f;
  const Id area_id = sheet.id.with("dialog");
  // Fetched before the area is shown again, for the size comparison at the end. An area that was
  // not on screen last frame gives no rect, and then no comparison.
  const std::optional<Rect> previous = ctx.area_was_shown_last_frame(area_id) ? ctx.area_rect(area_id) : std::nullopt;

  const ModalArea area = show_modal_area(ctx, area_id, {shake, plan.motion.offset}, [&](Region& region) {
    // A sheet that must appear at once skips the entrance, so its measuring pass would be seen
    // with unsettled sizes. Asking for a discard avoids that.
    if (sheet.present_at_once && region.is_sizing_pass()) {
      ctx.request_discard("measure tessel_kit::dialogs sheet before presenting workspace");
    }
    paint_modal_scrim(ctx, region, plan.theme.dark, plan.motion.scrim_fade);
    ChildSpec limit;
    limit.layout = Layout::top_down(Align::Min);
    limit.max_rect = Rect::from_min_size(region.cursor(), plan.size);
    Rect panel;
    region.child(limit, [&](Region& r) {
      // The shadow belongs beneath the panel but needs the panel's final rect. The slot holds its
      // place in the paint order until that is known.
      const SlotId slot = r.painter().add_slot();
      const float fade = plan.motion.panel_fade;
      // Applied to the child regions and not to `r`, so shadow and outline escape it; the outline
      // takes the fade as an argument. The corner button is a sibling of the panel's region and
      // needs its own call.
      auto fade_scope = [&](Region& s) {
        if (std::isfinite(fade)) s.painter().multiply_opacity(std::clamp(fade, 0.0f, 1.0f));
      };
      r.child(ChildSpec{}, [&](Region& s) {
        fade_scope(s);
        FrameSpec surface;
        surface.fill = plan.theme.raised;
        surface.radius = CornerRadius::same(12);
        panel = show_frame(s, surface, [&](Region& p) { sheet_layout(p, sheet, plan, body, footer, dismissed); }).rect;
      });
      if (auto shadow = paint_modal_shadow(panel, 12, plan.theme.dark, plan.motion.lift)) r.painter().at_slot(slot).add(*shadow);
      paint_modal_outline(r.painter(), panel, 12, plan.theme, fade);
      if (!sheet.header && sheet.corner_close) {
        ChildSpec corner;
        corner.max_rect = Rect{{panel.max.x - 40.0f, panel.min.y + 10.0f}, {panel.max.x - 10.0f, panel.min.y + 40.0f}};
        corner.layout = Layout::top_down(Align::Min);
        Region c = r.make_child(corner);
        fade_scope(c);
        if (dialog_close_button(c, sheet.close_label)) dismissed = true;
      }
    });
    return panel;
  });

  const bool top = ctx.is_top_modal(area.layer);
  // consume_escape comes last so that the key is left alone unless this sheet is on top with no
  // popup open.
  if (sheet.close_on_escape && top && !popup_open && consume_escape(ctx, Id())) dismissed = true;
  // The area was placed before this pass settled its size, so a change of more than half a unit
  // gets one more pass.
  if (previous && (std::abs(previous->width() - area.panel.width()) > 0.5f ||
                   std::abs(previous->height() - area.panel.height()) > 0.5f)) {
    ctx.request_repaint();
  }
  if (sheet.close_on_scrim && top && !popup_open && sheet_scrim_clicked(ctx, area.backdrop, area.panel)) dismissed = true;
  return area.panel;
}

// Nearly a quarter of the size, held between 8 and 16: 38 gives 9, 30 gives 8 and 80 gives 16. The
// negated comparison sends a NaN to 8 as well.
std::uint8_t dialog_badge_radius(float size) noexcept {
  float r = std::floor(std::clamp(0.24f * size, 0.0f, 255.0f));
  if (!(r >= 9.0f)) r = 8.0f;
  return static_cast<std::uint8_t>(std::min(r, 16.0f));
}

Rect paint_dialog_badge(Region& region, const Theme& theme, const BadgeGlyph& glyph, NoticeTone tone, bool spinning,
                        float size, float phase) {
  auto [rect, resp] = region.allocate_exact_size({size, size}, Sense::hover());
  (void)resp;
  const Painter p = region.painter().with_clip_rect(rect.expand(4.0f));
  const CornerRadius r = CornerRadius::same(dialog_badge_radius(size));
  const bool dark = theme.dark;
  Color32 fill, stroke, glyph_colour;
  // A value past Error is looked up as Neutral, and the branch below gives it the neutral colours
  // too.
  const Color32 t = tone_colour(theme, tone <= NoticeTone::Error ? tone : NoticeTone::Neutral);
  if (tone == NoticeTone::Neutral || tone > NoticeTone::Error) {
    fill = dark ? mix_colors(theme.surface, theme.raised, 0.45f) : theme.surface;
    stroke = theme.border;
    glyph_colour = theme.text_muted;
  } else if (tone == NoticeTone::Info) {
    fill = mix_colors(theme.surface, theme.accent, dark ? 0.18f : 0.10f);
    stroke = mix_colors(theme.border, theme.accent, dark ? 0.42f : 0.28f);
    glyph_colour = theme.accent_text;
  } else {
    fill = mix_colors(theme.surface, t, dark ? 0.15f : 0.085f);
    stroke = mix_colors(theme.border, t, dark ? 0.34f : 0.22f);
    glyph_colour = t;
  }
  p.rect_filled(rect, r, fill);
  p.rect_stroke(rect, r, {1.0f, stroke}, StrokeKind::Inside);
  const float h = std::max(0.24f * size, 6.0f);
  p.line_segment({rect.min.x + h, rect.min.y + 1.5f}, {rect.max.x - h, rect.min.y + 1.5f},
                 {1.0f, Color32::unmultiplied(255, 255, 255, dark ? 22 : 180)});
  if (spinning) {
    std::vector<Vec2> arc;
    arc.reserve(17);
    // Phase 0 starts the arc at the top, and a phase of 1 is a full turn. The arc covers 0.56 pi,
    // about 101 degrees, in 16 segments, hence 17 points.
    const float phi = phase * 2.0f * std::numbers::pi_v<float> - std::numbers::pi_v<float> / 2.0f;
    const float radius = 0.44f * size;
    for (int k = 0; k <= 16; ++k) {
      const float a = phi + static_cast<float>(k) * 0.56f * std::numbers::pi_v<float> / 16.0f;
      arc.push_back(rect.center() + Vec2{std::cos(a), std::sin(a)} * radius);
    }
    p.path(std::move(arc), false, {}, {1.6f, t});
  }
  if (const auto* paint = std::get_if<std::function<void(const Painter&, Rect)>>(&glyph)) {
    // Calling an empty std::function throws, so an unset painter leaves the badge without a glyph.
    if (*paint) (*paint)(p, rect.shrink(6.0f));
  } else {
    const float side = 0.46f * size;
    paint_icon(std::get<IconId>(glyph), p, Rect::from_center_size(rect.center(), {side, side}), glyph_colour);
  }
  return rect;
}

}  // namespace tessel
