// The icon sheet: every icon 0-229 at the sizes the kit draws them (12, 16
// and 20 px) on one page, and at 40 px with its id on another.

#include <string>

#include "kit/tessel/primitives/icons.hpp"
#include "tools/gallery/gallery_pages.hpp"

namespace mln::gallery {

using namespace tessel;

namespace {

// Icons in a grid of `per_row` cells of `cell` px from `at`; returns the
// bottom of the grid.
float icon_grid(const Painter& p, Vec2 at, float size, float cell, int per_row, Color32 color) {
  for (int id = 0; id < ICON_COUNT; ++id) {
    const Vec2 c{at.x + static_cast<float>(id % per_row) * cell, at.y + static_cast<float>(id / per_row) * cell};
    paint_icon(static_cast<IconId>(id), p, Rect::from_min_size(c, {size, size}), color);
  }
  return at.y + static_cast<float>((ICON_COUNT + per_row - 1) / per_row) * cell;
}

}  // namespace

void draw_icons_page(Region& region, const PageEnv& env) {
  const Theme& t = env.theme;
  const Painter& p = region.painter();
  const Vec2 o = region.max_rect().min + Vec2{24, 16};
  p.text(o, Align2::left_top(), t.dark ? "Icons · dark" : "Icons · light", FontId{20, {"tessel-emphasis"}}, t.text);
  float y = o.y + 36;
  const struct {
    float size, cell;
    int per_row;
  } rows[] = {{12, 20, 46}, {16, 24, 40}, {20, 28, 33}};
  for (const auto& row : rows) {
    p.text({o.x, y}, Align2::left_top(), std::to_string(static_cast<int>(row.size)) + " px", FontId::monospace(11),
           t.text_muted);
    y = icon_grid(p, {o.x, y + 18}, row.size, row.cell, row.per_row, t.text) + 8;
  }
}

void draw_icons_large_page(Region& region, const PageEnv& env) {
  const Theme& t = env.theme;
  const Painter& p = region.painter();
  const Vec2 o = region.max_rect().min + Vec2{16, 12};
  p.text(o, Align2::left_top(), t.dark ? "Icons at 40 px · dark" : "Icons at 40 px · light",
         FontId{20, {"tessel-emphasis"}}, t.text);
  constexpr int per_row = 21;
  constexpr float cell_w = 46.0f, cell_h = 56.0f;
  for (int id = 0; id < ICON_COUNT; ++id) {
    const Vec2 c{o.x + static_cast<float>(id % per_row) * cell_w, o.y + 34 + static_cast<float>(id / per_row) * cell_h};
    paint_icon(static_cast<IconId>(id), p, Rect::from_min_size(c, {40, 40}), t.text);
    p.text({c.x + 20, c.y + 41}, Align2{Align::Center, Align::Min}, std::to_string(id), FontId::monospace(11),
           t.text_muted);
  }
}

}  // namespace mln::gallery
