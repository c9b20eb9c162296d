/*
 * Supplies small value types that are passed by copy and hold no resources. Rect arithmetic is
 * built on Vec2, and Align2 turns an anchor and a size into a Rect. Rectangles are not normalised,
 * so an operation may leave min beyond max, and is_positive() is the test for a real area. Colour
 * bytes already include their alpha, which is why fading scales all four alike.
 */
#pragma once
// Plain geometry and colour values of the UI layer: points, rectangles,
// premultiplied sRGB colours, strokes and corner radii.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tessel {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;

  friend constexpr Vec2 operator+(Vec2 a, Vec2 b) noexcept { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vec2 operator-(Vec2 a, Vec2 b) noexcept { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Vec2 operator*(Vec2 a, float s) noexcept { return {a.x * s, a.y * s}; }
  friend constexpr Vec2 operator/(Vec2 a, float s) noexcept { return {a.x / s, a.y / s}; }
  friend constexpr bool operator==(Vec2, Vec2) = default;
  constexpr Vec2& operator+=(Vec2 o) noexcept { x += o.x; y += o.y; return *this; }
  float length() const noexcept { return std::hypot(x, y); }
};

// y grows downward, so min is the top left corner and max the bottom right. Nothing enforces min
// <= max.
struct Rect {
  Vec2 min;
  Vec2 max;

  static constexpr Rect from_min_size(Vec2 min, Vec2 size) noexcept { return {min, min + size}; }
  static constexpr Rect from_center_size(Vec2 c, Vec2 size) noexcept {
    return {c - size * 0.5f, c + size * 0.5f};
  }
  // The starting value for growing a box: union_with takes the other side's edges, since min(inf,
  // 3) and max(-inf, 3) are both 3. It contains no point, and its width is negative infinity.
  static constexpr Rect nothing() noexcept {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{inf, inf}, {-inf, -inf}};
  }
  // The neutral value for intersect, which returns the other rectangle unchanged. Its center() is
  // NaN, because the sum adds opposite infinities.
  static constexpr Rect everything() noexcept {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{-inf, -inf}, {inf, inf}};
  }

  constexpr float width() const noexcept { return max.x - min.x; }
  constexpr float height() const noexcept { return max.y - min.y; }
  constexpr Vec2 size() const noexcept { return max - min; }
  constexpr Vec2 center() const noexcept { return (min + max) * 0.5f; }
  constexpr float left() const noexcept { return min.x; }
  constexpr float right() const noexcept { return max.x; }
  constexpr float top() const noexcept { return min.y; }
  constexpr float bottom() const noexcept { return max.y; }
  // Strict on both axes, so a line, a point, an inverted box and one with NaN edges all give
  // false.
  constexpr bool is_positive() const noexcept { return max.x > min.x && max.y > min.y; }
  // Edges are inclusive on every side, so a point on the border shared by two adjacent rectangles
  // lies in both.
  constexpr bool contains(Vec2 p) const noexcept {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
  }
  // Touching edges count as meeting: spans 0 to 10 and 10 to 20 intersect although their overlap
  // has no width. Use intersect() with is_positive() where a visible overlap matters.
  constexpr bool intersects(const Rect& o) const noexcept {
    return min.x <= o.max.x && o.min.x <= max.x && min.y <= o.max.y && o.min.y <= max.y;
  }
  // Rectangles that lie apart give an inverted result, not a zero one: x spans 0 to 10 and 20 to
  // 30 give min 20, max 10, width -10.
  constexpr Rect intersect(const Rect& o) const noexcept {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
            {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  constexpr Rect union_with(const Rect& o) const noexcept {
    return {{std::min(min.x, o.min.x), std::min(min.y, o.min.y)},
            {std::max(max.x, o.max.x), std::max(max.y, o.max.y)}};
  }
  // Each edge moves by `amount`, so width and height change by twice that. There is no clamp: a
  // span of 0 to 10 shrunk by 6 becomes 6 to 4, which is inverted.
  constexpr Rect expand(float amount) const noexcept {
    return {{min.x - amount, min.y - amount}, {max.x + amount, max.y + amount}};
  }
  constexpr Rect shrink(float amount) const noexcept { return expand(-amount); }
  constexpr Rect translate(Vec2 d) const noexcept { return {min + d, max + d}; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

// 8-bit sRGB with premultiplied alpha.
struct Color32 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  static constexpr Color32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
    return {r, g, b, 255};
  }
  // The casts keep the low eight bits of each shift, so 0x336699 gives 0x33, 0x66 and 0x99, and
  // bits above the low 24 are ignored.
  static constexpr Color32 hex(std::uint32_t rrggbb) noexcept {
    return {static_cast<std::uint8_t>(rrggbb >> 16), static_cast<std::uint8_t>(rrggbb >> 8),
            static_cast<std::uint8_t>(rrggbb), 255};
  }
  // Stores the bytes as given; the caller must have scaled the colour by alpha already.
  static constexpr Color32 premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                         std::uint8_t a) noexcept {
    return {r, g, b, a};
  }
  // Straight-alpha input, premultiplied on the way in.
  static Color32 unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) noexcept;
  static constexpr Color32 transparent() noexcept { return {}; }
  static constexpr Color32 black() noexcept { return {0, 0, 0, 255}; }
  static constexpr Color32 white() noexcept { return {255, 255, 255, 255}; }

  // Every byte scaled by `factor` (the painter's opacity).
  Color32 gamma_multiply(float factor) const noexcept;
  constexpr bool is_opaque() const noexcept { return a == 255; }
  friend constexpr bool operator==(Color32, Color32) = default;
};

inline Color32 Color32::unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                     std::uint8_t a) noexcept {
  if (a == 255) return {r, g, b, 255};
  // Any colour at zero alpha becomes the same value, so it compares equal to transparent().
  if (a == 0) return {};
  // Adding a half before the truncating cast rounds to nearest: 201 at alpha 128 is 100.89, plus
  // 0.5 is 101.39, stored as 101. A full 255 comes out as exactly `a`, so no channel exceeds
  // alpha.
  auto pm = [a](std::uint8_t c) {
    return static_cast<std::uint8_t>(static_cast<float>(c) * static_cast<float>(a) / 255.0f + 0.5f);
  };
  return {pm(r), pm(g), pm(b), a};
}

inline Color32 Color32::gamma_multiply(float factor) const noexcept {
  // The negated test also catches NaN, which leaves the colour unchanged. Factors of 1 and above
  // do the same, so this never brightens.
  if (!(factor < 1.0f)) return *this;
  if (!(factor > 0.0f)) return {};
  // Alpha takes the same factor as the colour, which keeps the result premultiplied: opaque white
  // at 0.5 becomes 128 in all four bytes.
  auto m = [factor](std::uint8_t c) {
    return static_cast<std::uint8_t>(std::min(255.0f, static_cast<float>(c) * factor + 0.5f));
  };
  return {m(r), m(g), m(b), m(a)};
}

struct Stroke {
  float width = 0.0f;
  Color32 color;

  // Negative and NaN widths count as empty too, as does a stroke of any width whose colour has
  // zero alpha.
  constexpr bool is_empty() const noexcept { return !(width > 0.0f) || color.a == 0; }
  friend constexpr bool operator==(const Stroke&, const Stroke&) = default;
};

// Where a rectangle's stroke lies relative to its edge.
enum class StrokeKind : std::uint8_t { Inside, Middle, Outside };

// Corner radii in whole points: north-west, north-east, south-west, south-east.
struct CornerRadius {
  std::uint8_t nw = 0;
  std::uint8_t ne = 0;
  std::uint8_t sw = 0;
  std::uint8_t se = 0;

  static constexpr CornerRadius same(std::uint8_t r) noexcept { return {r, r, r, r}; }
  friend constexpr bool operator==(CornerRadius, CornerRadius) = default;
};

// Margins: left, right, top, bottom.
struct Margin {
  std::int8_t left = 0;
  std::int8_t right = 0;
  std::int8_t top = 0;
  std::int8_t bottom = 0;

  static constexpr Margin same(std::int8_t m) noexcept { return {m, m, m, m}; }
  // The bytes are promoted to int before adding, so 100 + 100 gives 200 and does not wrap.
  constexpr Vec2 sum() const noexcept {
    return {static_cast<float>(left + right), static_cast<float>(top + bottom)};
  }
  friend constexpr bool operator==(Margin, Margin) = default;
};

enum class Align : std::uint8_t { Min, Center, Max };

struct Align2 {
  Align x = Align::Min;
  Align y = Align::Min;

  static constexpr Align2 left_top() noexcept { return {Align::Min, Align::Min}; }
  static constexpr Align2 left_center() noexcept { return {Align::Min, Align::Center}; }
  static constexpr Align2 center_center() noexcept { return {Align::Center, Align::Center}; }
  static constexpr Align2 right_center() noexcept { return {Align::Max, Align::Center}; }
  static constexpr Align2 right_top() noexcept { return {Align::Max, Align::Min}; }

  // The rectangle of `size` placed at `anchor` by this alignment.
  constexpr Rect anchor_size(Vec2 anchor, Vec2 size) const noexcept {
    // With the anchor at 100 and a width of 40, Min starts at 100, Center at 80 and Max at 60, so
    // the box begins at, straddles or ends at the anchor.
    const float x0 = x == Align::Min ? anchor.x : x == Align::Center ? anchor.x - size.x * 0.5f : anchor.x - size.x;
    const float y0 = y == Align::Min ? anchor.y : y == Align::Center ? anchor.y - size.y * 0.5f : anchor.y - size.y;
    return Rect::from_min_size({x0, y0}, size);
  }
};

}  // namespace tessel
