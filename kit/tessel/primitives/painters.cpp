/*
 * Paints the soft parts of widgets: shadows, a top highlight, a focus ring and vertical gradients
 * on rounded rectangles. Most of the work lies in the gradient, which is built as a mesh of
 * horizontal rows whose ends follow the rounded corners, then handed to the painter. The functions
 * keep no state between calls. Sizes are tested as !(x > limit), which also turns away NaN.
 */
#include "kit/tessel/primitives/painters.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tessel {
namespace {

// The sum is formed as int and capped before narrowing, so 254 + 2 gives 255 instead of wrapping
// to 0.
std::uint8_t grow_radius(std::uint8_t r, int by) { return static_cast<std::uint8_t>(std::min(255, r + by)); }

std::uint8_t lerp_channel(std::uint8_t a, std::uint8_t b, float s) {
  const float v = std::round(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * s);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

}  // namespace

void paint_rect_shadow(const Painter& painter, Rect rect, CornerRadius radius, Shadow shadow) {
  if (!(rect.width() > 1.0f) || !(rect.height() > 1.0f) || shadow.color.a == 0) return;
  painter.shadow(rect, radius, shadow);
}

void paint_top_highlight(const Painter& painter, Rect rect, CornerRadius radius, Color32 colour) {
  if (colour.a == 0 || !(rect.width() > 4.0f) || !(rect.height() > 3.0f)) return;
  // The line starts beyond the corner curve, or 2 units in when the corner is nearly square, so it
  // stays on the straight part of the edge.
  const float x0 = rect.left() + std::max<float>(radius.nw, 2.0f);
  const float x1 = rect.right() - std::max<float>(radius.ne, 2.0f);
  if (!(x1 - x0 > 2.0f)) return;
  // Unpremultiply, scale the alpha, premultiply again.
  auto straight = [&](std::uint8_t c) {
    // The early return on zero alpha keeps this division defined. With alpha 128, a stored 64
    // becomes 127.5 and rounds to 128; the cap covers a channel larger than its alpha.
    return static_cast<std::uint8_t>(std::min(255.0f, std::round(static_cast<float>(c) * 255.0f / colour.a)));
  };
  const auto a = static_cast<std::uint8_t>(std::max(1.0f, std::round(static_cast<float>(colour.a) * 0.55f)));
  const Color32 c = Color32::unmultiplied(straight(colour.r), straight(colour.g), straight(colour.b), a);
  const float y = rect.top() + 1.0f;
  painter.line_segment({x0, y}, {x1, y}, {1.0f, c});
}

void paint_focus_ring(const Painter& painter, Rect rect, CornerRadius radius, Color32 colour) {
  const CornerRadius glow{grow_radius(radius.nw, 2), grow_radius(radius.ne, 2), grow_radius(radius.sw, 2),
                          grow_radius(radius.se, 2)};
  // Passing alpha 255 carries the stored channels over as they are. The halo then gets a fixed
  // alpha of 44, whatever colour.a holds.
  const Color32 faint = Color32::premultiplied(colour.r, colour.g, colour.b, 255);
  painter.rect_stroke(rect.expand(1.5f), glow,
                      {3.0f, Color32::unmultiplied(faint.r, faint.g, faint.b, 44)}, StrokeKind::Outside);
  painter.rect_stroke(rect, radius, {1.5f, colour}, StrokeKind::Inside);
}

// Returns how far a side edge moves inward at a height dt below the top and db above the bottom,
// given that side's two radii. With r = 10 and d = 2 the circle gives 10 - sqrt(100 - 64) = 4; at
// d >= r the inset is 0. The larger result wins where both corners apply.
float corner_inset(float dt, float db, float rt, float rb) noexcept {
  auto one = [](float r, float d) {
    if (!(r > 0.2f) || !(d < r)) return 0.0f;
    return std::max(r - std::sqrt(std::max(r * r - (r - d) * (r - d), 0.0f)), 0.0f);
  };
  return std::max(one(rt, dt), one(rb, db));
}

// Returns an empty mesh for a tiny rectangle or for equal colours, so a caller has to handle a
// flat fill itself, as paint_gradient_rect does.
MeshShape gradient_rect_mesh(Rect rect, CornerRadius radius, Color32 top, Color32 bottom) {
  MeshShape mesh;
  if (!(rect.width() > 0.5f) || !(rect.height() > 0.5f) || top == bottom) return mesh;
  const float m = std::max(std::min(rect.width(), rect.height()) / 2.0f, 0.0f);
  const float nw = std::min<float>(radius.nw, m), ne = std::min<float>(radius.ne, m);
  const float sw = std::min<float>(radius.sw, m), se = std::min<float>(radius.se, m);
  const float rt = std::max(nw, ne), rb = std::max(sw, se);
  constexpr float quarter = std::numbers::pi_v<float> / 2.0f;
  std::vector<float> ys;
  // Upper bound on rows: 9 for the top corners, 31 between and 9 for the bottom corners.
  ys.reserve(49);
  if (rt > 0.5f) {
    // Equal angle steps crowd the rows near the edge, where the corner's outline moves sideways
    // fastest. With rt = 16 the first step is about 0.31 units.
    for (int k = 0; k <= 8; ++k) ys.push_back(rect.top() + (1.0f - std::cos(static_cast<float>(k) / 8.0f * quarter)) * rt);
  } else {
    ys.push_back(rect.top());
  }
  const float a = std::min(rect.top() + rt, rect.center().y);
  const float b = std::max(rect.bottom() - rb, a);
  if (b - a > 1.0f) {
    // Colours are interpolated linearly between vertices, so the eased gradient needs these extra
    // rows to look curved; corner rows alone would leave one straight ramp in the middle.
    for (int j = 1; j <= 31; ++j) ys.push_back(a + static_cast<float>(j) / 32.0f * (b - a));
  }
  if (rb > 0.5f) {
    for (int k = 0; k <= 8; ++k) ys.push_back(rect.bottom() - (1.0f - std::sin(static_cast<float>(k) / 8.0f * quarter)) * rb);
  } else {
    ys.push_back(rect.bottom());
  }
  // std::unique removes just adjacent duplicates, so sorting comes first. Repeated heights arise
  // when the corner bands meet, and would add strips of zero height.
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  mesh.vertices.reserve(ys.size() * 2);
  mesh.indices.reserve(ys.size() * 6);
  const float cx = rect.center().x;
  for (float y : ys) {
    const float dt = y - rect.top(), db = rect.bottom() - y;
    // Limiting x0 to the centre and x1 to at least x0 stops the two sides from crossing.
    const float x0 = std::min(rect.left() + corner_inset(dt, db, nw, sw), cx);
    const float x1 = std::max(rect.right() - corner_inset(dt, db, ne, se), x0);
    const float t = std::clamp(dt / std::max(rect.height(), 1.0f), 0.0f, 1.0f);
    // Smoothstep easing, flat at both ends: t = 0.25 gives 2.5 * 0.0625 = 0.156.
    const float s = (3.0f - 2.0f * t) * t * t;
    const Color32 c{lerp_channel(top.r, bottom.r, s), lerp_channel(top.g, bottom.g, s),
                    lerp_channel(top.b, bottom.b, s), lerp_channel(top.a, bottom.a, s)};
    mesh.vertices.push_back({{x0, y}, c});
    mesh.vertices.push_back({{x1, y}, c});
  }
  for (std::uint32_t i = 0; i + 1 < ys.size(); ++i) {
    // Row i owns vertices 2i (left) and 2i + 1 (right). For i = 1 the strip's triangles are 2, 3,
    // 5 and 2, 5, 4.
    const std::uint32_t v = 2 * i;
    mesh.indices.insert(mesh.indices.end(), {v, v + 1, v + 3, v, v + 3, v + 2});
  }
  return mesh;
}

void paint_gradient_rect(const Painter& painter, Rect rect, CornerRadius radius, Color32 top, Color32 bottom) {
  if (!(rect.width() > 0.5f) || !(rect.height() > 0.5f)) return;
  // Equal colours must be caught here, since gradient_rect_mesh would return an empty mesh and
  // nothing would be painted.
  if (top == bottom) {
    painter.rect_filled(rect, radius, top);
    return;
  }
  painter.mesh(gradient_rect_mesh(rect, radius, top, bottom));
}

}  // namespace tessel
