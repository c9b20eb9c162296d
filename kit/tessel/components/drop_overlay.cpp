/*
 * Paints the drop panel from back to front: a translucent base, an accent gradient, an inner
 * outline and a top highlight, then a shadowed pill with the message in it. Nothing is stored
 * between calls and no input is handled. The dark flag chooses the base colours and strengths,
 * while the accent tints the gradient and both outlines.
 */
#include "kit/tessel/components/drop_overlay.hpp"

#include "kit/tessel/primitives/painters.hpp"
#include "kit/tessel/primitives/text.hpp"

namespace tessel {
namespace {

Color32 at_alpha(Color32 c, std::uint8_t alpha) { return Color32::unmultiplied(c.r, c.g, c.b, alpha); }
// Premultiplied white carries its alpha in all four channels, so 26 becomes (26, 26, 26, 26).
Color32 white_at(std::uint8_t alpha) { return Color32::premultiplied(alpha, alpha, alpha, alpha); }

}  // namespace

void paint_drop_overlay(const Painter& painter, Rect rect, CornerRadius radius, bool dark, Color32 accent,
                        std::string_view text) {
  painter.rect_filled(rect, radius, dark ? at_alpha(Color32::hex(0x0B0D12), 172) : at_alpha(Color32::hex(0xF2F5FA), 188));
  paint_gradient_rect(painter, rect, radius, at_alpha(accent, dark ? 28 : 20), at_alpha(accent, dark ? 8 : 6));
  painter.rect_stroke(rect, radius, {1.0f, at_alpha(accent, dark ? 110 : 130)}, StrokeKind::Inside);
  paint_top_highlight(painter, rect, radius, white_at(dark ? 26 : 120));
  if (text.empty()) return;

  auto galley = layout_text_no_wrap(painter.ctx(), text, FontId::proportional(15.0f));
  const Vec2 t = galley->size;
  const Vec2 c = rect.center();
  // The pill follows the unwrapped text, with 20 px on either side and 11 px above and below: a
  // 100 x 18 text gets a 140 x 40 pill.
  const Rect pill = Rect::from_center_size(c, {t.x + 40.0f, t.y + 22.0f});
  const CornerRadius pr = CornerRadius::same(12);
  paint_rect_shadow(painter, pill, pr,
                    dark ? Shadow{{0, 18}, 44, 0, Color32::unmultiplied(0, 0, 0, 168)}
                         : Shadow{{0, 14}, 36, 0, Color32::unmultiplied(0, 0, 0, 36)});
  painter.rect_filled(pill, pr, dark ? at_alpha(Color32::hex(0x1C202A), 242) : at_alpha(Color32::white(), 248));
  painter.rect_stroke(pill, pr, {1.0f, at_alpha(accent, dark ? 125 : 145)}, StrokeKind::Inside);
  paint_top_highlight(painter, pill, pr, white_at(dark ? 24 : 150));
  paint_galley_at(painter, galley, {c.x - t.x * 0.5f, c.y - t.y * 0.5f},
                  dark ? Color32::hex(0xECF0F8) : Color32::hex(0x181C24));
}

}  // namespace tessel
