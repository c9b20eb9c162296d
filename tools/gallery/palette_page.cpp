// The palette: the theme's fourteen colours, the four accent rows in both
// palettes, the tone colours and the shading helpers.

#include <fmt/format.h>

#include "kit/tessel/theme/colors.hpp"
#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {
namespace {

using namespace tessel;

// Paints the theme's colours as labelled samples at positions worked out by hand. Everything is
// measured from one origin near the top left of the region, and a running y carries each section
// below the last, so a taller section means raising the step that follows it. The theme passed in
// is not changed; the accent rows work on derived copies. The hex labels show red, green and blue
// but leave out alpha.
std::string hex_text(Color32 c) { return fmt::format("#{:02X}{:02X}{:02X}", c.r, c.g, c.b); }

// Draws one sample with its corner at the given point. The box is 44 high, the name starts 6 below
// it and the hex value 16 below that, so a swatch needs about 77 units and fits the 100 unit row
// step of the grid.
void swatch(const Painter& p, const Theme& t, Vec2 at, Color32 c, std::string_view name) {
  const Rect r = Rect::from_min_size(at, {112, 44});
  p.shadow(r, CornerRadius::same(8), {{0, 2}, 8, 0, Color32::premultiplied(0, 0, 0, t.dark ? 90 : 24)});
  p.rect(r, CornerRadius::same(8), c, {1.0f, t.border}, StrokeKind::Inside);
  p.text({at.x, at.y + 50}, Align2::left_top(), name, FontId::proportional(12), t.text);
  p.text({at.x, at.y + 66}, Align2::left_top(), hex_text(c), FontId::monospace(11), t.text_muted);
}

}  // namespace

void draw_palette_page(Region& region, const PageEnv& env) {
  const Theme& t = env.theme;
  const Painter& p = region.painter();
  const Vec2 o = region.max_rect().min + Vec2{24, 20};
  p.text(o, Align2::left_top(), t.dark ? "Palette · dark" : "Palette · light", FontId{20, {"tessel-emphasis"}}, t.text);

  const std::pair<Color32, std::string_view> colours[] = {
      {t.background, "background"}, {t.surface, "surface"},       {t.raised, "raised"},   {t.text, "text"},
      {t.text_muted, "text_muted"}, {t.border, "border"},         {t.accent, "accent"},   {t.accent_text, "accent_text"},
      {t.on_accent, "on_accent"},   {t.accent_wash, "accent_wash"}, {t.hover, "hover"},   {t.danger, "danger"},
      {t.success, "success"},       {t.warning, "warning"},
  };
  for (std::size_t i = 0; i < std::size(colours); ++i) {
    // Seven swatches to a row, 132 apart, which leaves 20 between boxes. Index 9 is column 2 of
    // row 1, at 264 across and 144 down. The row must be divided as an integer before the cast. A
    // fifteenth colour would start a row at 244 and run into the accent heading at 260.
    const Vec2 at = o + Vec2{static_cast<float>(i % 7) * 132.0f, 44.0f + static_cast<float>(i / 7) * 100.0f};
    swatch(p, t, at, colours[i].first, colours[i].second);
  }

  // Accent rows: fill, text colour on the surface, and the wash.
  const char* accents[] = {"Blue", "Teal", "Amber", "Graphite"};
  float y = o.y + 260;
  p.text({o.x, y}, Align2::left_top(), "Accent rows", FontId{16, {"tessel-emphasis"}}, t.text);
  y += 28;
  for (std::uint8_t a = 0; a < 4; ++a) {
    // The names in accents must follow the order of the Accent values, because the same number
    // picks both.
    const Theme row = apply_accent(t, static_cast<Accent>(a));
    // Each group is 200 wide, two boxes of 96 with 8 between them, so a step of 230 leaves 30 to
    // the next.
    const float x = o.x + static_cast<float>(a) * 230.0f;
    const Rect fill = Rect::from_min_size({x, y}, {96, 30});
    p.rect_filled(fill, CornerRadius::same(6), row.accent);
    p.text(fill.center(), Align2::center_center(), accents[a], FontId{13, {"tessel-button"}}, row.on_accent);
    const Rect wash = Rect::from_min_size({x + 104, y}, {96, 30});
    p.rect(wash, CornerRadius::same(6), row.accent_wash, {1.0f, row.accent}, StrokeKind::Inside);
    p.text(wash.center(), Align2::center_center(), "wash", FontId::proportional(12), row.accent_text);
    p.text({x, y + 38}, Align2::left_top(), hex_text(row.accent) + " " + hex_text(row.accent_wash), FontId::monospace(11),
           t.text_muted);
  }

  // Tones and shading.
  y += 80;
  p.text({o.x, y}, Align2::left_top(), "Tones", FontId{16, {"tessel-emphasis"}}, t.text);
  const char* tones[] = {"neutral", "info", "success", "warning", "error"};
  for (std::uint8_t row = 0; row < 5; ++row) {
    const auto tone = static_cast<NoticeTone>(row);
    const float x = o.x + static_cast<float>(row) * 120.0f;
    p.circle_filled({x + 8, y + 40}, 6, tone_colour(t, tone));
    p.text({x + 20, y + 32}, Align2::left_top(), tones[row], FontId::proportional(13), tone_colour(t, tone));
  }
  y += 70;
  p.text({o.x, y}, Align2::left_top(), "Shades of the accent", FontId{16, {"tessel-emphasis"}}, t.text);
  for (int i = 0; i < 9; ++i) {
    // Runs from -0.8 through 0 at the fifth box to 0.8. shade_color gets the size without the
    // sign, and the flag carries the direction: box 3 has f = -0.2 and passes true with 0.2.
    const float f = static_cast<float>(i - 4) * 0.2f;
    const Color32 c = f < 0 ? shade_color(t.accent, true, -f) : shade_color(t.accent, false, f);
    p.rect_filled(Rect::from_min_size({o.x + static_cast<float>(i) * 52.0f, y + 30}, {46, 28}), CornerRadius{8, 0, 0, 8}, c);
  }
  // A concave shape and a soft shadow, to show the painter's fills.
  const Vec2 c{o.x + 560, y + 44};
  std::vector<Vec2> star;
  for (int i = 0; i < 10; ++i) {
    // Ten points 36 degrees apart, turned back by a quarter so the first one, at radius 26, points
    // straight up. Alternating with radius 11 gives five tips.
    const float a = static_cast<float>(i) * 3.14159265f / 5.0f - 3.14159265f / 2.0f;
    const float r = i % 2 == 0 ? 26.0f : 11.0f;
    star.push_back({c.x + std::cos(a) * r, c.y + std::sin(a) * r});
  }
  p.path(star, true, t.warning, {});
  // Left open and without a fill, so only the stroke shows.
  p.path({{c.x + 60, c.y - 20}, {c.x + 100, c.y + 20}, {c.x + 140, c.y - 20}}, false, Color32{}, {2.0f, t.accent_text});
}

}  // namespace mln::gallery
