// The icon frame, the drawing primitives, the file icons (50-73) and the
// dispatch over the painters of the other id ranges.
//
// Sections: frame · corner rounding · paths and caps · primitives ·
// shared shapes · file icons · paint_icon.

#include "kit/tessel/primitives/icons.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "kit/tessel/primitives/detail/icon_shapes.hpp"

namespace tessel {

using detail::icon_pi;

// --- frame -------------------------------------------------------------------

std::optional<IconFrame> icon_frame(const Painter& painter, Rect rect, Color32 color) {
  const float w = rect.width(), h = rect.height();
  // Takes the shorter side so the icon stays square. The NaN test and the false result of
  // comparing with NaN make one bad dimension fall back to the other.
  const float side = (std::isnan(w) || h < w) ? h : w;
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(side > 0.0f) || !std::isfinite(side)) return std::nullopt;
  const Vec2 c = rect.center();
  IconFrame f;
  // Only a pointer is kept, so the frame must not outlive the painter it was made from.
  f.painter = &painter;
  // Centres the square in the rectangle. A 40 by 20 rectangle at (0, 0) has side 20, origin (10,
  // 0) and a unit of 1 pixel.
  f.origin = {c.x - side * 0.5f, c.y - side * 0.5f};
  // Icons are drawn on a 20 by 20 grid, so one unit is a twentieth of the side and the stroke
  // width grows with the icon.
  f.unit = side / 20.0f;
  f.stroke = {f.unit * detail::icon_weight, color};
  f.color = color;
  // A rectangle of usable size can still lie at a NaN or infinite position, which would spoil each
  // mapped point.
  if (!std::isfinite(f.origin.x) || !std::isfinite(f.origin.y)) return std::nullopt;
  return f;
}

// --- corner rounding ---------------------------------------------------------

std::vector<Vec2> round_corners(std::span<const Vec2> points, bool closed, float r) {
  const std::size_t n = points.size();
  // Fewer than three points have no corner to round. The negated comparison also sends a NaN
  // radius down this path, and the points come back unchanged.
  if (n < 3 || !(r > 0.02f)) return {points.begin(), points.end()};
  std::vector<Vec2> out;
  // A rounded corner becomes six points and any other point stays one, so this is an upper bound
  // and the vector does not grow again.
  out.reserve(n * 6);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 p = points[i];
    // The two ends of an open path are not corners and must stay exactly where the icon put them.
    if (!closed && (i == 0 || i + 1 == n)) {
      out.push_back(p);
      continue;
    }
    // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero: for i = 0
    // it gives n - 1, the last point.
    const Vec2 a = points[(i + n - 1) % n] - p;
    const Vec2 b = points[(i + 1) % n] - p;
    const float la = a.length(), lb = b.length();
    // A neighbour on top of the corner gives no direction, and dividing by its length would
    // produce NaN or infinity.
    if (la < 1e-4f || lb < 1e-4f) {
      out.push_back(p);
      continue;
    }
    const Vec2 ua = a / la, ub = b / lb;
    // Rounding can push the dot product slightly past 1, where acos returns NaN.
    const float c = std::clamp(ua.x * ub.x + ua.y * ub.y, -1.0f, 1.0f);
    // Beyond this limit the two edges are within about 5 degrees of a straight line or of folding
    // back on themselves, so the corner is left as it is.
    if (std::abs(c) > 0.996f) {
      out.push_back(p);
      continue;
    }
    // Half the angle between the edges. A right angle gives 45 degrees, with a tangent of 1.
    const float theta = std::acos(c) * 0.5f;
    const float tan_t = std::tan(theta), sin_t = std::sin(theta);
    if (std::abs(tan_t) < 1e-4f || std::abs(sin_t) < 1e-4f) {
      out.push_back(p);
      continue;
    }
    // Distance from the corner to where the arc touches each edge. The cap of 45 percent leaves
    // room for the rounding at the other end of the same edge. At a right angle with r = 1.3, long
    // edges give d = 1.3, but an edge of length 2 limits it to 0.9.
    const float d = std::min({r / tan_t, 0.45f * la, 0.45f * lb});
    // Recomputed from the capped distance, because the arc would no longer touch the edges if it
    // kept the requested radius.
    const float radius = d * tan_t;
    const Vec2 v = ua + ub;
    const float lv = v.length();
    // Skips arcs too small to matter and a bisector too short to be normalised.
    if (radius < 0.03f || lv < 1e-4f) {
      out.push_back(p);
      continue;
    }
    // The centre lies on the bisector of the corner, radius / sin(theta) away from it, which for a
    // right angle is about 1.41 times the radius.
    const Vec2 centre = p + (v / lv) * (radius / sin_t);
    const Vec2 t1 = p + ua * d, t2 = p + ub * d;
    const float start = std::atan2(t1.y - centre.y, t1.x - centre.x);
    float sweep = std::atan2(t2.y - centre.y, t2.x - centre.x) - start;
    // Brings the sweep into the range from -pi to pi so that the arc takes the short way round.
    // From 3.0 to -3.0 the raw difference is -6.0, which becomes about 0.28.
    if (sweep > icon_pi) sweep -= 2.0f * icon_pi;
    if (sweep < -icon_pi) sweep += 2.0f * icon_pi;
    // Both ends are included, so the six points start and finish on the tangent points and join
    // the straight edges.
    for (int k = 0; k <= 5; ++k) {
      const float ang = start + sweep * static_cast<float>(k) / 5.0f;
      out.push_back({centre.x + radius * std::cos(ang), centre.y + radius * std::sin(ang)});
    }
  }
  return out;
}

// --- paths and caps ----------------------------------------------------------

namespace {

void to_screen(const IconFrame& f, std::vector<Vec2>& pts) {
  for (Vec2& p : pts) p = f.map(p);
}

// Strokes an open path of screen points. Round caps are discs, which only
// blend cleanly over the stroke when the colour is opaque; translucent ends
// stay square.
void stroke_open(const IconFrame& f, std::vector<Vec2> pts) {
  // A lone point has no direction to stroke, so nothing is drawn for it.
  if (pts.size() < 2) return;
  // Copied now because the vector is moved into the painter before the caps are drawn.
  const Vec2 first = pts.front(), last = pts.back();
  f.painter->path(std::move(pts), false, {}, f.stroke);
  if (f.color.a == 255) {
    // Half the stroke width, so the disc is exactly as wide as the line it ends.
    const float cap = f.stroke.width * 0.5f;
    f.painter->circle_filled(first, cap, f.color);
    f.painter->circle_filled(last, cap, f.color);
  }
}

CornerRadius pixel_radius(const IconFrame& f, float r) {
  // The clamp keeps the radius within the 8-bit corner type. A radius of 1.2 at 2 pixels per unit
  // is 2.4, which rounds to 2.
  const float px = std::clamp(std::round(r * f.unit), 0.0f, 127.0f);
  // Clamping passes NaN through, and converting NaN to an integer is undefined, so it becomes 0
  // first.
  return CornerRadius::same(static_cast<std::uint8_t>(std::isfinite(px) ? px : 0.0f));
}

Rect screen_rect(const IconFrame& f, float x0, float y0, float x1, float y1) {
  return {f.map({x0, y0}), f.map({x1, y1})};
}

// n + 1 points from a0 to a1, stroked as an open path.
void stroke_elliptic_arc(const IconFrame& f, int n, float cx, float cy, float rx, float ry, float a0, float a1) {
  std::vector<Vec2> pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    // Divides by n, so n must be positive; the callers raise it to at least 4 or 6.
    const float t = static_cast<float>(i) / static_cast<float>(n);
    // Weighting both ends makes the first angle exactly a0 and the last exactly a1, with no
    // rounding drift at the joins.
    const float ang = t * a1 + (1.0f - t) * a0;
    pts.push_back(f.map({cx + rx * std::cos(ang), cy + ry * std::sin(ang)}));
  }
  stroke_open(f, std::move(pts));
}

}  // namespace

// --- primitives --------------------------------------------------------------

void icon_polyline(const IconFrame& f, std::span<const Vec2> points, float r) {
  // Corners are rounded in icon units and mapped afterwards, so the radius scales with the icon.
  std::vector<Vec2> pts = round_corners(points, false, r);
  to_screen(f, pts);
  stroke_open(f, std::move(pts));
}

void icon_outline(const IconFrame& f, std::span<const Vec2> points, float r) {
  std::vector<Vec2> pts = round_corners(points, true, r);
  // A closed shape needs three points. Having no ends, it also goes to the painter without caps.
  if (pts.size() < 3) return;
  to_screen(f, pts);
  f.painter->path(std::move(pts), true, {}, f.stroke);
}

void icon_fill_polygon(const IconFrame& f, std::span<const Vec2> points, float r) {
  std::vector<Vec2> pts = round_corners(points, true, r);
  if (pts.size() < 3) return;
  to_screen(f, pts);
  // The fill colour is given and the stroke left empty, the reverse of icon_outline.
  f.painter->path(std::move(pts), true, f.color, {});
}

void icon_segment(const IconFrame& f, float x1, float y1, float x2, float y2, float w) {
  const Vec2 a = f.map({x1, y1}), b = f.map({x2, y2});
  // Half the line width in pixels, but at least 0.45, so small icons keep a visible line. A width
  // of 1.42 at 0.5 pixels per unit gives 0.355 and is raised to 0.45.
  const float h = std::max(w * 0.5f * f.unit, 0.45f);
  // With both ends in one place there is no direction to build the shape along, so a dot is drawn
  // instead.
  if ((b - a).length() < 0.001f) {
    f.painter->circle_filled(a, h, f.color);
    return;
  }
  const float phi = std::atan2(y2 - y1, x2 - x1);
  std::vector<Vec2> pts;
  pts.reserve(14);
  // Builds the line as one filled outline with round ends: half a turn around b from phi - 90 to
  // phi + 90 degrees in steps of 30, then the other half around a. Both go the same way round, so
  // the jumps between them form the straight sides. Being a single shape, it has no overlapping
  // caps that would show in a translucent colour.
  for (int k = 0; k <= 6; ++k) {
    const float ang = phi - icon_pi / 2.0f + static_cast<float>(k) * icon_pi / 6.0f;
    pts.push_back({b.x + h * std::cos(ang), b.y + h * std::sin(ang)});
  }
  for (int k = 0; k <= 6; ++k) {
    const float ang = phi + icon_pi / 2.0f + static_cast<float>(k) * icon_pi / 6.0f;
    pts.push_back({a.x + h * std::cos(ang), a.y + h * std::sin(ang)});
  }
  f.painter->path(std::move(pts), true, f.color, {});
}

void icon_arc(const IconFrame& f, int segments, float cx, float cy, float r, float a0, float a1) {
  // At least four segments, so a small or negative count still gives a curve and never a division
  // by zero.
  stroke_elliptic_arc(f, std::max(segments, 4), cx, cy, r, r, a0, a1);
}

void icon_elliptic_arc(const IconFrame& f, int segments, float cx, float cy, float rx, float ry, float a0,
                       float a1) {
  stroke_elliptic_arc(f, std::max(segments, 6), cx, cy, rx, ry, a0, a1);
}

void icon_ellipse(const IconFrame& f, int points, float cx, float cy, float rx, float ry) {
  const int n = std::max(points, 12);
  std::vector<Vec2> pts;
  pts.reserve(static_cast<std::size_t>(n));
  // Stops one short of n because the path is closed; a point at a full turn would repeat the
  // first.
  for (int i = 0; i < n; ++i) {
    const float ang = 2.0f * icon_pi * static_cast<float>(i) / static_cast<float>(n);
    pts.push_back(f.map({cx + rx * std::cos(ang), cy + ry * std::sin(ang)}));
  }
  f.painter->path(std::move(pts), true, {}, f.stroke);
}

void icon_cubic(const IconFrame& f, int segments, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3) {
  const int n = std::max(segments, 8);
  std::vector<Vec2> pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n), u = 1.0f - t;
    // The cubic Bezier weights. At t = 0 only p0 counts and at t = 1 only p3, so the curve starts
    // and ends on those points, while p1 and p2 only pull it.
    const Vec2 p = p0 * (u * u * u) + p1 * (3.0f * u * u * t) + p2 * (3.0f * u * t * t) + p3 * (t * t * t);
    pts.push_back(f.map(p));
  }
  stroke_open(f, std::move(pts));
}

void icon_rect_inside(const IconFrame& f, float x0, float y0, float x1, float y1, float radius) {
  // The whole stroke stays within the rectangle, whereas icon_rect_centred lets it straddle the
  // edge, half on either side.
  f.painter->rect_stroke(screen_rect(f, x0, y0, x1, y1), pixel_radius(f, radius), f.stroke, StrokeKind::Inside);
}

void icon_rect_centred(const IconFrame& f, float x0, float y0, float x1, float y1, float radius) {
  f.painter->rect_stroke(screen_rect(f, x0, y0, x1, y1), pixel_radius(f, radius), f.stroke, StrokeKind::Middle);
}

void icon_fill_rect(const IconFrame& f, float x0, float y0, float x1, float y1, float radius) {
  f.painter->rect_filled(screen_rect(f, x0, y0, x1, y1), pixel_radius(f, radius), f.color);
}

void icon_ring(const IconFrame& f, float cx, float cy, float r) {
  f.painter->circle(f.map({cx, cy}), r * f.unit, {}, f.stroke);
}

void icon_dot(const IconFrame& f, float cx, float cy, float r) {
  // The floor of 0.75 pixels keeps dots visible in small icons: a radius of 0.85 at 0.5 pixels per
  // unit would otherwise be 0.425.
  f.painter->circle_filled(f.map({cx, cy}), std::max(r * f.unit, 0.75f), f.color);
}

void icon_cloud_path(const IconFrame& f, bool open, float y) {
  // Sized exactly for the open form: 12 + 14 + 11 points for the three arcs plus one at each end
  // make 39. The closed form uses 37. Raising any loop count means raising this too.
  std::array<Vec2, 39> pts;
  std::size_t n = 0;
  // The open form begins and ends with a short piece of base, leaving a gap from x = 6.6 to 13.4;
  // in the closed form the closing edge draws the whole base.
  if (open) pts[n++] = {6.6f, y + 3.2f};
  for (int j = 0; j <= 11; ++j) {
    const float a = icon_pi / 2.0f + 3.2170033f * static_cast<float>(j) / 11.0f;
    pts[n++] = {5.8f + 3.2f * std::cos(a), y + 3.2f * std::sin(a)};
  }
  // Starts at 1 because this arc's first point is where the previous arc ended, near (6.04, y -
  // 3.19). The third loop does the same at its join near (14.6, y - 2.6).
  for (int j = 1; j <= 14; ++j) {
    const float a = 3.2795f + 3.0036855f * static_cast<float>(j) / 14.0f;
    pts[n++] = {10.3f + 4.3f * std::cos(a), y - 2.6f + 4.3f * std::sin(a)};
  }
  for (int j = 1; j <= 11; ++j) {
    // Ends at about 90 degrees, at (14.5, y + 3.2), level with the start of the first arc, so that
    // the base is flat.
    const float a = -1.5363f + 3.1070962f * static_cast<float>(j) / 11.0f;
    pts[n++] = {14.5f + 2.9f * std::cos(a), y + 0.3f + 2.9f * std::sin(a)};
  }
  if (open) {
    pts[n++] = {13.4f, y + 3.2f};
    icon_polyline(f, std::span<const Vec2>(pts.data(), n), 0.35f);
  } else {
    icon_outline(f, std::span<const Vec2>(pts.data(), n), 0.35f);
  }
}

// --- shared shapes -----------------------------------------------------------

namespace detail {

void arrow_head(const IconFrame& f, float x, float y, float dx, float dy, float len) {
  // Arms at 45 degrees either side of the reversed direction.
  constexpr float c = 0.70710678f;
  // Turns the direction round and rotates it 45 degrees each way. For a head pointing along (1, 0)
  // with len 3.6, both arms end about 2.55 behind the tip, one 2.55 above and one 2.55 below.
  const float bx = -dx, by = -dy;
  const Vec2 l{x + len * (bx * c - by * c), y + len * (bx * c + by * c)};
  const Vec2 r{x + len * (bx * c + by * c), y + len * (-bx * c + by * c)};
  polyline(f, {l, {x, y}, r});
}

void check_mark(const IconFrame& f, float cx, float cy, float s) {
  // The full mark (4, 10.2) (8, 14.2) (16, 6) centred on (10, 10.1).
  auto at = [&](float x, float y) { return Vec2{cx + (x - 10.0f) * s, cy + (y - 10.1f) * s}; };
  // With s = 0.5 about (10, 12.2) the points become (7, 12.25), (9, 14.25) and (13, 10.15). Only
  // the points scale; the stroke keeps the frame's width.
  polyline(f, {at(4.0f, 10.2f), at(8.0f, 14.2f), at(16.0f, 6.0f)});
}

IconPath& IconPath::arc(float cx, float cy, float r, float a0, float a1, int segments) {
  // Appends segments + 1 points, both ends included, so a preceding point is joined to the arc by
  // a straight line. The count must be above zero, since it is the divisor.
  for (int i = 0; i <= segments; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(segments);
    const float a = t * a1 + (1.0f - t) * a0;
    to(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return *this;
}

void star(const IconFrame& f, int n, float cx, float cy, float outer, float inner, bool filled, float r) {
  std::array<Vec2, 24> pts;
  // The array has room for stars of up to 12 points, each using an outer and an inner vertex.
  const int count = std::min(n * 2, 24);
  for (int i = 0; i < count; ++i) {
    // Starts at the top and moves half a point at a time. A star of 5 has 10 vertices 36 degrees
    // apart, with even ones on the outer radius and odd ones on the inner.
    const float a = -icon_pi / 2.0f + icon_pi * static_cast<float>(i) / static_cast<float>(n);
    const float rad = i % 2 == 0 ? outer : inner;
    pts[static_cast<std::size_t>(i)] = {cx + rad * std::cos(a), cy + rad * std::sin(a)};
  }
  const std::span<const Vec2> s(pts.data(), static_cast<std::size_t>(count));
  if (filled) icon_fill_polygon(f, s, r);
  else icon_outline(f, s, r);
}

}  // namespace detail

// --- file icons --------------------------------------------------------------

namespace {

using namespace detail;

void folder_body(const IconFrame& f) {
  outline(f, {{2.8f, 4.2f}, {8.0f, 4.2f}, {9.8f, 6.2f}, {17.2f, 6.2f}, {17.2f, 16.2f}, {2.8f, 16.2f}}, 1.4f);
}

void clipboard_body(const IconFrame& f) {
  // The top edge is left open from x = 7 to 13, exactly where the clip drawn next sits.
  polyline(f, {{7.0f, 4.8f}, {4.4f, 4.8f}, {4.4f, 17.2f}, {15.6f, 17.2f}, {15.6f, 4.8f}, {13.0f, 4.8f}}, 1.3f);
  icon_rect_centred(f, 7.0f, 3.0f, 13.0f, 6.6f, 1.2f);
}

void tray(const IconFrame& f) {
  polyline(f, {{3.4f, 12.2f}, {3.4f, 16.4f}, {16.6f, 16.4f}, {16.6f, 12.2f}}, 0.8f);
}

// A rounded link half: the arc and its two straight parts.
void link_halves(const IconFrame& f, float left_x, float right_x, float r, float top, float bottom, float reach_l,
                 float reach_r) {
  // The left arc runs from 90 to 270 degrees and bulges left; the right one runs from -90 to 90
  // and bulges right. The straight parts meet the arc ends only if top is 10 - r and bottom is 10
  // + r, as with r = 3.4, 6.6 and 13.4.
  icon_arc(f, 10, left_x, 10.0f, r, icon_pi / 2.0f, 3.0f * icon_pi / 2.0f);
  seg(f, left_x, top, reach_l, top);
  seg(f, left_x, bottom, reach_l, bottom);
  icon_arc(f, 10, right_x, 10.0f, r, -icon_pi / 2.0f, icon_pi / 2.0f);
  seg(f, reach_r, top, right_x, top);
  seg(f, reach_r, bottom, right_x, bottom);
}

bool paint_icons_files(IconId id, const IconFrame& f) {
  // Each case breaks to the shared return true, which tells paint_icon that the icon has been
  // drawn. A new case that returns false after drawing would let later painters try the id as
  // well.
  switch (id) {
    case icon::Folder: folder_body(f); break;
    case icon::FolderOpen:
      polyline(f, {{2.8f, 15.4f}, {2.8f, 4.2f}, {8.0f, 4.2f}, {9.8f, 6.2f}, {15.2f, 6.2f}, {15.2f, 8.6f}}, 1.2f);
      outline(f, {{2.8f, 16.2f}, {5.6f, 9.0f}, {17.4f, 9.0f}, {14.6f, 16.2f}}, 0.9f);
      break;
    case icon::FolderPlus:
      folder_body(f);
      plus_sign(f, 10.0f, 11.2f, 2.5f);
      break;
    case icon::File: page_body(f); break;
    case icon::FileText:
      page_body(f);
      seg(f, 7.2f, 9.4f, 12.8f, 9.4f);
      seg(f, 7.2f, 12.0f, 12.8f, 12.0f);
      seg(f, 7.2f, 14.6f, 10.8f, 14.6f);
      break;
    case icon::FilePlus:
      page_body(f);
      plus_sign(f, 10.0f, 12.0f, 2.6f);
      break;
    case icon::FileCode:
      page_body(f);
      polyline(f, {{8.4f, 9.6f}, {6.6f, 11.8f}, {8.4f, 14.0f}});
      polyline(f, {{11.6f, 9.6f}, {13.4f, 11.8f}, {11.6f, 14.0f}});
      break;
    case icon::FileMusic:
      page_body(f);
      // The note head's right edge is at 9.0 + 1.6 = 10.6, so it just covers the foot of the stem
      // at x = 10.5.
      icon_dot(f, 9.0f, 14.0f, 1.6f);
      polyline(f, {{10.5f, 14.0f}, {10.5f, 8.6f}, {12.8f, 9.8f}});
      break;
    case icon::FileImage:
      page_body(f);
      icon_dot(f, 8.2f, 9.4f, 1.2f);
      polyline(f, {{6.6f, 15.0f}, {9.4f, 11.8f}, {11.2f, 13.6f}, {12.4f, 12.4f}, {13.6f, 13.8f}});
      break;
    case icon::FileArchive:
      page_body(f);
      seg(f, 7.6f, 4.8f, 8.6f, 4.8f);
      seg(f, 8.6f, 6.8f, 9.6f, 6.8f);
      seg(f, 7.6f, 8.8f, 8.6f, 8.8f);
      icon_rect_centred(f, 7.2f, 11.0f, 10.0f, 14.6f, 0.8f);
      break;
    case icon::FileCheck:
      page_body(f);
      check_mark(f, 10.0f, 12.2f, 0.5f);
      break;
    case icon::DownloadArrow:
      tray(f);
      // The shaft ends at y = 12.6, the tip of the arrow head, so the two meet in a point. The
      // upload icon does the same at y = 3.6.
      seg(f, 10.0f, 3.4f, 10.0f, 12.6f);
      polyline(f, {{6.4f, 9.0f}, {10.0f, 12.6f}, {13.6f, 9.0f}});
      break;
    case icon::UploadArrow:
      tray(f);
      seg(f, 10.0f, 12.8f, 10.0f, 3.6f);
      polyline(f, {{6.4f, 7.2f}, {10.0f, 3.6f}, {13.6f, 7.2f}});
      break;
    case icon::FileImport:
      // The page is drawn as an open path with a gap in its left edge from y = 8.4 to 14.8, so the
      // arrow at y = 11.6 can enter. That is why page_body is not used and the fold is drawn again
      // below.
      polyline(f, {{4.5f, 8.4f}, {4.5f, 2.8f}, {11.8f, 2.8f}, {15.5f, 6.5f}, {15.5f, 17.2f}, {4.5f, 17.2f},
                   {4.5f, 14.8f}}, 1.3f);
      polyline(f, {{11.6f, 3.0f}, {11.6f, 6.7f}, {15.3f, 6.7f}}, 0.8f);
      seg(f, 2.6f, 11.6f, 11.0f, 11.6f);
      polyline(f, {{8.2f, 8.8f}, {11.0f, 11.6f}, {8.2f, 14.4f}});
      break;
    case icon::FileExport:
      // The same idea with the gap in the right edge, where the arrow leaves the page.
      polyline(f, {{15.5f, 8.4f}, {15.5f, 6.5f}, {11.8f, 2.8f}, {4.5f, 2.8f}, {4.5f, 17.2f}, {15.5f, 17.2f},
                   {15.5f, 14.8f}}, 1.3f);
      polyline(f, {{11.6f, 3.0f}, {11.6f, 6.7f}, {15.3f, 6.7f}}, 0.8f);
      seg(f, 9.0f, 11.6f, 17.4f, 11.6f);
      polyline(f, {{14.6f, 8.8f}, {17.4f, 11.6f}, {14.6f, 14.4f}});
      break;
    case icon::Save:
      outline(f, {{3.2f, 3.2f}, {13.6f, 3.2f}, {16.8f, 6.4f}, {16.8f, 16.8f}, {3.2f, 16.8f}}, 1.4f);
      polyline(f, {{6.4f, 3.4f}, {6.4f, 7.2f}, {12.6f, 7.2f}, {12.6f, 3.4f}}, 0.6f);
      polyline(f, {{5.8f, 16.6f}, {5.8f, 11.4f}, {14.2f, 11.4f}, {14.2f, 16.6f}}, 0.6f);
      break;
    case icon::Archive:
      icon_rect_centred(f, 2.8f, 3.6f, 17.2f, 7.4f, 1.2f);
      polyline(f, {{4.2f, 7.6f}, {4.2f, 16.4f}, {15.8f, 16.4f}, {15.8f, 7.6f}}, 1.2f);
      seg(f, 8.2f, 10.6f, 11.8f, 10.6f);
      break;
    case icon::Inbox:
      outline(f, {{2.8f, 11.0f}, {5.6f, 4.0f}, {14.4f, 4.0f}, {17.2f, 11.0f}, {17.2f, 16.0f}, {2.8f, 16.0f}}, 1.2f);
      polyline(f, {{2.8f, 11.0f}, {6.8f, 11.0f}, {8.0f, 13.0f}, {12.0f, 13.0f}, {13.2f, 11.0f}, {17.2f, 11.0f}}, 0.6f);
      break;
    case icon::Clipboard: clipboard_body(f); break;
    case icon::ClipboardCheck:
      clipboard_body(f);
      check_mark(f, 10.0f, 11.8f, 0.5f);
      break;
    case icon::Paperclip: {
      // Inner leg, the small bottom bend, the outer left leg, the wide top
      // bend and the right leg.
      IconPath p;
      // Each straight piece must end where the next arc begins: (10.2, 14) is 8.7 + 1.5 at angle
      // 0, and (7.2, 6.4) is 10.2 - 3 at angle pi. When one number changes, its partner must
      // change too.
      p.to(10.2f, 7.6f).to(10.2f, 14.0f);
      p.arc(8.7f, 14.0f, 1.5f, 0.0f, icon_pi, 8);
      p.to(7.2f, 6.4f);
      p.arc(10.2f, 6.4f, 3.0f, icon_pi, 2.0f * icon_pi, 12);
      p.to(13.2f, 15.6f);
      // The default radius of 0 leaves the points as built, since the arcs already supply the
      // curves.
      p.stroke(f);
      break;
    }
    case icon::Link:
      link_halves(f, 6.6f, 13.4f, 3.4f, 6.6f, 13.4f, 9.2f, 10.8f);
      seg(f, 7.4f, 10.0f, 12.6f, 10.0f);
      break;
    case icon::Unlink:
      link_halves(f, 6.0f, 14.0f, 3.2f, 6.8f, 13.2f, 7.6f, 12.4f);
      seg(f, 4.2f, 4.2f, 15.8f, 15.8f);
      break;
    case icon::Bookmark:
      outline(f, {{5.0f, 3.0f}, {15.0f, 3.0f}, {15.0f, 17.0f}, {10.0f, 13.2f}, {5.0f, 17.0f}}, 1.0f);
      break;
    // Nothing has been drawn at this point, so the next painter in the chain can take the id.
    default: return false;
  }
  return true;
}

}  // namespace

// --- paint_icon --------------------------------------------------------------

void paint_icon(IconId id, const Painter& painter, Rect rect, Color32 color) {
  if (id >= ICON_NONE) return;
  const std::optional<IconFrame> f = icon_frame(painter, rect, color);
  if (!f) return;
  // The || chain stops at the first painter that returns true, so an id known to two of them would
  // go to the earlier one. An id that none of them knows draws nothing.
  paint_icons_nav(id, *f) || paint_icons_layout(id, *f) || paint_icons_files(id, *f) ||
      paint_icons_edit(id, *f) || paint_icons_media(id, *f) || paint_icons_status(id, *f) ||
      paint_icons_dev(id, *f) || paint_icons_data(id, *f) || paint_icons_device(id, *f) ||
      paint_icons_social(id, *f);
}

}  // namespace tessel
