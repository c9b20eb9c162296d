#pragma once
// Shapes several icon painters share: the page and folder bodies, the
// circled frame, arrow heads, slashes and plus signs.

#include <array>
#include <initializer_list>
#include <numbers>

#include "kit/tessel/primitives/icons.hpp"

namespace tessel::detail {

inline constexpr float icon_pi = std::numbers::pi_v<float>;
inline constexpr float icon_weight = 1.42f;  // the set's stroke weight in units

inline void polyline(const IconFrame& f, std::initializer_list<Vec2> pts, float r = 0.38f) {
  icon_polyline(f, std::span<const Vec2>(pts.begin(), pts.size()), r);
}
inline void outline(const IconFrame& f, std::initializer_list<Vec2> pts, float r = 0.45f) {
  icon_outline(f, std::span<const Vec2>(pts.begin(), pts.size()), r);
}
inline void fill(const IconFrame& f, std::initializer_list<Vec2> pts, float r = 0.45f) {
  icon_fill_polygon(f, std::span<const Vec2>(pts.begin(), pts.size()), r);
}
inline void seg(const IconFrame& f, float x1, float y1, float x2, float y2, float w = icon_weight) {
  icon_segment(f, x1, y1, x2, y2, w);
}

// The common frame of circled icons.
inline void circle_frame(const IconFrame& f) { icon_ring(f, 10.0f, 10.0f, 7.2f); }

// Plus and minus signs centred at (cx, cy), arm length `a`.
inline void plus_sign(const IconFrame& f, float cx, float cy, float a) {
  seg(f, cx - a, cy, cx + a, cy);
  seg(f, cx, cy - a, cx, cy + a);
}

// The diagonal slash of the "off" icons.
inline void slash(const IconFrame& f) { seg(f, 3.2f, 3.2f, 16.8f, 16.8f); }

// Shared page body and fold of the page icons (File to FileCheck).
inline void page_body(const IconFrame& f) {
  outline(f, {{4.5f, 2.8f}, {11.8f, 2.8f}, {15.5f, 6.5f}, {15.5f, 17.2f}, {4.5f, 17.2f}}, 1.3f);
  polyline(f, {{11.6f, 3.0f}, {11.6f, 6.7f}, {15.3f, 6.7f}}, 0.8f);
}

// A chevron arrow head with its tip at (x, y) pointing along (dx, dy)
// (a unit direction), arms of length `len`, opening at 90 degrees.
void arrow_head(const IconFrame& f, float x, float y, float dx, float dy, float len = 3.6f);

// The check mark scaled by `s` about (cx, cy) from the full-size mark.
void check_mark(const IconFrame& f, float cx, float cy, float s);

// An exclamation mark: bar from y0 to y1 and a dot at `dot_y`.
inline void exclamation(const IconFrame& f, float x, float y0, float y1, float dot_y, float dot_r = 0.85f) {
  seg(f, x, y0, x, y1);
  icon_dot(f, x, dot_y, dot_r);
}

// A path built at paint time from lines and arcs, kept on the stack.
struct IconPath {
  std::array<Vec2, 96> pts{};
  std::size_t n = 0;

  IconPath& to(float x, float y) {
    if (n < pts.size()) pts[n++] = {x, y};
    return *this;
  }
  // Appends the arc's points from a0 to a1 (radians, screen orientation).
  IconPath& arc(float cx, float cy, float r, float a0, float a1, int segments = 12);
  std::span<const Vec2> points() const { return {pts.data(), n}; }
  void stroke(const IconFrame& f, float r = 0.0f) const { icon_polyline(f, points(), r); }
  void outline(const IconFrame& f, float r = 0.0f) const { icon_outline(f, points(), r); }
  void fill(const IconFrame& f, float r = 0.0f) const { icon_fill_polygon(f, points(), r); }
};

// A filled star of `n` points around (cx, cy), wound so its fill is
// ear-clipped as one simple polygon.
void star(const IconFrame& f, int n, float cx, float cy, float outer, float inner, bool filled, float r);

}  // namespace tessel::detail
