/*
 * Paints the deck readout as one panel: a glowing background with a faint grid, then four columns
 * of text, swatches and meters. Each pass, show_deck_display turns the frame view into a
 * DeckReadout, reserves the space and hands both to paint_deck_display, which works from its
 * arguments alone. The column edges are worked out once and shared by the dividers and the column
 * blocks, so a width change moves both together. Background, border and grid are drawn before the
 * text because later shapes land on top.
 */
#include "app/views/deck/deck_display.hpp"

#include <algorithm>
#include <array>

#include "app/state/text_catalog.hpp"
#include "kit/tessel/components/channel_strip.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/primitives/text.hpp"

namespace mln::app {

namespace {

using tessel::Color32;
using tessel::FontId;
using tessel::Rect;
using tessel::Stroke;
using tessel::Vec2;

// Premultiplied white: equal channels and alpha, so 9 of 255 is about 3.5 percent opacity and 20
// is about 8 percent. Raising alpha alone would turn these lines grey.
constexpr Color32 kFaint = Color32::premultiplied(9, 9, 9, 9);
constexpr Color32 kDivider = Color32::premultiplied(20, 20, 20, 20);

// The icon takes a 10.5 square starting half a pixel below y, and the label starts 14.5 to the
// right of x, which leaves a gap of 4.
void legend_swatch(const tessel::Painter& p, tessel::IconId icon, std::string_view label, Color32 colour, float x,
                   float y) {
  tessel::paint_icon(icon, p, Rect{{x, y + 0.5f}, {x + 10.5f, y + 11.0f}}, colour);
  p.text({x + 14.5f, y}, tessel::Align2::left_top(), label, FontId::proportional(9.5f), kDeckDim);
}

// Draws one channel as a letter and 16 segments. A segment lights in full when the level reaches
// its midpoint, at 45 percent strength when just the hold value does, and stays dark otherwise. A
// level of 0.5 with a hold of 0.7 lights segments 0 to 7 (the last midpoint is 0.469), dims 8 to
// 10 (up to 0.656) and leaves 11 dark at 0.719.
void paint_meter_row(const tessel::Painter& p, std::string_view letter, float level, float hold, float left,
                     float right, float top) {
  p.text({left, top + 4.5f}, tessel::Align2::left_center(), letter, FontId::proportional(9.5f), kDeckDim);
  const Rect track{{left + 14.0f, top}, {right, top + 9.0f}};
  p.rect_filled(track, tessel::CornerRadius::same(3), Color32::hex(0x121620));
  // The 34 is 2 of padding at both ends plus 15 gaps of 2. A track 194 wide gives segments of 10;
  // the floor of 2 keeps the width from reaching zero or going negative on a narrow track.
  const float seg = std::max((track.width() - 34.0f) / 16.0f, 2.0f);
  const float lv = std::clamp(level, 0.0f, 1.0f);
  for (int i = 0; i < 16; ++i) {
    const float t = (static_cast<float>(i) + 0.5f) / 16.0f;
    // The colour depends on the segment's place, not on the level: 0 to 11 are teal, 12 and 13
    // amber (0.781 and 0.844), 14 and 15 red (from 0.906).
    const Color32 c = Color32::hex(t > 0.88f ? 0xF43F5E : t > 0.72f ? 0xF5A623 : 0x2DD4BF);
    const Color32 fill = lv >= t ? c : hold >= t ? c.gamma_multiply(0.45f) : Color32::hex(0x1C222E);
    const float x = track.min.x + 2.0f + static_cast<float>(i) * (seg + 2.0f);
    p.rect_filled(Rect{{x, track.min.y + 1.5f}, {x + seg, track.max.y - 1.5f}}, tessel::CornerRadius::same(1), fill);
  }
}

}  // namespace

// Expects a filled readout and reserves no space itself. The column minimums can add up to more
// than a narrow rect holds, so the painter is clipped to the rect and the surplus is cut at the
// panel edge.
void paint_deck_display(const tessel::Painter& painter, Rect rect, bool dark, bool compact, const DeckReadout& r,
                        std::uint8_t language) {
  const tessel::Painter p = painter.with_clip_rect(rect);
  p.rect_filled(rect, tessel::CornerRadius::same(8), Color32::hex(dark ? 0x090A0E : 0x101219));
  const Rect glow_area = rect.shrink(1.0f);
  // Glow strength has a base of 0.24, so the panel is lit even at rest: the readout's default glow
  // of 0.18 gives about 0.29, and a full glow of 1 gives 0.52.
  const float s = r.glow * 0.28f + 0.24f;
  const tessel::Painter gp = p.with_clip_rect(glow_area);
  tessel::paint_radial_glow(gp, {rect.min.x + 0.24f * rect.width(), rect.max.y}, 0.95f * rect.height(), s, r.highlight);
  tessel::paint_radial_glow(gp, {rect.max.x - 0.22f * rect.width(), rect.min.y}, 0.78f * rect.height(), s * 0.65f,
                            Color32::hex(0x6366F1));
  p.rect_stroke(rect, tessel::CornerRadius::same(8), Stroke{1.0f, r.highlight.gamma_multiply(dark ? 0.44f : 0.50f)},
                tessel::StrokeKind::Inside);
  tessel::paint_edge_sheen(p, rect, r.highlight, 0.45f);

  const float my = compact ? 6.0f : 7.0f;
  const Rect inner{{rect.min.x + 14.0f, rect.min.y + my}, {rect.max.x - 14.0f, rect.max.y - my}};
  // Too small for content: the background and border are already painted, and the grid and columns
  // are left out.
  if (inner.width() <= 2.0f || inner.height() <= 2.0f) return;
  for (int k = 1; k <= 2; ++k) {
    const float y = inner.min.y + inner.height() * static_cast<float>(k) / 3.0f;
    p.line_segment({inner.min.x, y}, {inner.max.x, y}, Stroke{0.75f, kFaint});
  }
  for (int k = 1; k <= 11; ++k) {
    const float x = inner.min.x + inner.width() * static_cast<float>(k) / 12.0f;
    p.line_segment({x, inner.min.y}, {x, inner.max.y}, Stroke{0.75f, kFaint});
  }

  // The 54 is the three gaps of 18 between four columns. With an inner width of 1200, m is 1146,
  // so w1 is about 355, w2 about 275, the fourth column is capped at 200 and w3 takes the
  // remaining 316 or so. At the floor of 400 the minimums win: 200, 160 and 165.
  const float m = std::max(inner.width() - 54.0f, 400.0f);
  const float w1 = std::clamp(0.31f * m, 200.0f, 360.0f);
  const float w2 = std::clamp(0.24f * m, 160.0f, 290.0f);
  const float w3 = std::max(m - w1 - w2 - std::clamp(0.18f * m, 128.0f, 200.0f), 165.0f);
  const float c1 = inner.min.x;
  const float c2 = c1 + w1 + 18.0f;
  const float c3 = c2 + w2 + 18.0f;
  const float c4 = c3 + w3 + 18.0f;
  // The fourth column runs to the inner edge but keeps at least 90 for its meters, even if that
  // goes past the edge and gets clipped.
  const float c4_right = std::max(inner.max.x, c4 + 90.0f);
  // Half of the 18 gap, so each divider sits midway between two columns.
  for (float end : {c1 + w1, c2 + w2, c3 + w3})
    p.line_segment({end + 9.0f, inner.min.y + 3.0f}, {end + 9.0f, inner.max.y - 3.0f}, Stroke{1.0f, kDivider});
  const float top = inner.min.y;
  const float lower = inner.max.y - 12.0f;
  const auto text = [&](std::string_view language_key) { return app_text(language, language_key); };

  // Column 1: the active bass note, or the chord.
  legend_swatch(p, 115, text("oled.note"), r.highlight, c1, top);
  tessel::paint_radial_glow(p, {c1 + 36.0f, inner.center().y}, 42.0f, 0.2f, r.tint);
  const float main_size = inner.height() < 64.0f ? 22.0f : 25.0f;
  const Rect main = p.text({c1, top + 13.5f}, tessel::Align2::left_top(), r.main_text, FontId::proportional(main_size), kDeckBright);
  if (!r.detail.empty()) {
    const float x = main.max.x + 9.0f;
    const float tw = tessel::text_width(p.ctx(), r.detail, FontId::proportional(10.5f));
    // The pill takes its text width plus 12, limited to what is left of the column. With w1 at 200
    // and the main text ending 60 in, x is 69 in and 130 remain, so a 90 wide detail gets a 102
    // pill. When fewer than 40 remain, the limit becomes 40 and the test below drops a pill that
    // would cross into the gap.
    const float w = std::min(tw + 12.0f, std::max(c1 + w1 - x - 1.0f, 40.0f));
    if (x + w <= c1 + w1) {
      const Rect pill = Rect::from_center_size({x + w * 0.5f, main.center().y}, {w, 19.0f});
      p.rect(pill, tessel::CornerRadius::same(5), r.tint.gamma_multiply(0.24f), Stroke{1.0f, r.tint.gamma_multiply(0.65f)},
             tessel::StrokeKind::Inside);
      p.text(pill.center(), tessel::Align2::center_center(), r.detail, FontId::proportional(10.5f), kDeckBright);
    }
  }
  if (!r.chord_line.empty()) {
    const Rect line = p.text({c1, lower}, tessel::Align2::left_top(), r.chord_line, FontId::proportional(10.0f), kDeckSoft);
    const float x0 = line.max.x + 8.0f;
    const float x1 = c1 + w1 - 2.0f;
    // The progress bar uses what the chord line leaves of the column; at 20 or less it is left
    // out, as a stub would show no readable progress.
    if (x1 - x0 > 20.0f) {
      const Rect track{{x0, lower + 3.5f}, {x1, lower + 7.5f}};
      p.rect_filled(track, tessel::CornerRadius::same(2), Color32::premultiplied(22, 22, 22, 22));
      p.rect_filled(Rect{track.min, {x0 + track.width() * r.chord_progress, track.max.y}}, tessel::CornerRadius::same(2),
                    r.highlight);
    }
  } else {
    p.text({c1, lower}, tessel::Align2::left_top(), r.tuning_label, FontId::proportional(10.0f), kDeckDim);
  }

  // Column 2: key and tempo.
  legend_swatch(p, 126, text("oled.harmony"), r.highlight, c2, top);
  p.text({c2, top + 15.0f}, tessel::Align2::left_top(), r.key_text, FontId::proportional(19.5f), kDeckBright);
  if (!r.shift_line.empty())
    p.text({c2, lower}, tessel::Align2::left_top(), r.shift_line, FontId::proportional(10.0f), r.highlight);
  else
    p.text({c2, lower}, tessel::Align2::left_top(), r.tuning_label, FontId::proportional(10.0f), kDeckDim);
  // Tempo starts just past the middle of column 2 at a fixed offset, so it holds still when the
  // key text changes length.
  const float tx = c2 + 0.52f * w2 + 4.0f;
  p.text({tx, top + 15.0f}, tessel::Align2::left_top(), r.tempo_text, FontId::proportional(19.5f), kDeckBright);
  p.text({tx, lower}, tessel::Align2::left_top(), r.tempo_line, FontId::proportional(10.0f),
         r.speed_changed ? r.highlight : kDeckDim);

  // Column 3: timecode and loop or bar position.
  legend_swatch(p, 197, text("oled.timecode"), r.highlight, c3, top);
  const Rect pos = p.text({c3, top + 14.5f}, tessel::Align2::left_top(), r.position, FontId::proportional(21.0f), kDeckBright);
  const std::string total = "/ " + r.total;
  const float total_h = p.ctx().row_height(FontId::proportional(12.0f));
  // Moves the smaller total down by 78 percent of the height difference so that it sits near the
  // baseline of the large timecode. Row heights of 25 and 15 give an offset of 7.8.
  p.text({pos.max.x + 7.0f, pos.min.y + 0.78f * (pos.height() - total_h)}, tessel::Align2::left_top(), total,
         FontId::proportional(12.0f), kDeckDim);
  p.circle_filled({c3 + 3.5f, lower + 5.5f}, 3.0f, r.status_colour);
  p.text({c3 + 11.0f, lower}, tessel::Align2::left_top(), r.status_line, FontId::proportional(10.0f), r.status_colour);

  // Column 4: stereo output.
  legend_swatch(p, 103, text("oled.output"), Color32::hex(0x2DD4BF), c4, top);
  paint_meter_row(p, "L", r.left, r.left_hold, c4, c4_right, top + 15.5f);
  paint_meter_row(p, "R", r.right, r.right_hold, c4, c4_right, top + 26.5f);
  p.text({c4, inner.max.y - 13.0f}, tessel::Align2::left_top(), r.peak_text, FontId::proportional(10.0f),
         r.peak_hot ? Color32::hex(0xF43F5E) : kDeckDim);
}

void show_deck_display(tessel::Region& ui, const FrameView& view, const tessel::Theme& theme, float workbench_height) {
  // Must come before deck_readout, which dereferences the document without a check. With no
  // document no space is taken either.
  if (view.document == nullptr) return;
  const std::uint8_t language = tessel::active_language_byte(ui.ctx());
  const DeckReadout readout = deck_readout(view, theme, language);
  const bool compact = workbench_height < 680.0f;
  // The space is claimed even when nothing gets painted, so the layout below does not jump. The
  // height switches at 680, the same limit as compact; change both together, or the margins stop
  // matching the height.
  const auto [rect, response] = ui.allocate_exact_size(
      {std::max(ui.available_width(), 120.0f), deck_display_height(workbench_height)}, tessel::Sense::hover());
  (void)response;
  if (ui.is_visible() && ui.clip_rect().intersects(rect))
    paint_deck_display(ui.painter(), rect, theme.dark, compact, readout, language);
}

}  // namespace mln::app
