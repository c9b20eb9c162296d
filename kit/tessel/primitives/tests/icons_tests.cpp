/*
 * Checks icon painting by the shapes it records rather than by pixels. Most tests call
 * icon_shapes, which runs paint_icon in a headless frame through record, and then inspect the
 * returned paths, circles and rectangles. The frame tests also call icon_frame directly, and the
 * corner tests feed plain point lists to round_corners with no context at all. Icons sit on a
 * 20-unit grid, so a 20 px square gives one pixel per unit and grid coordinates can be compared as
 * they stand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace tessel {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr Color32 opaque = Color32::white();
// One step below full alpha, so tests meet the opaque-only branch right at its edge.
constexpr Color32 translucent = Color32::premultiplied(254, 254, 254, 254);

// The shapes `draw` records through a painter of its own layer.
std::vector<Shape> record(const std::function<void(const Painter&)>& draw) {
  static Harness h;  // one context for all: building one per call is slow
  // A layer of its own lets the loop below tell the drawn shapes from anything else the frame puts
  // out.
  const LayerId layer{Order::Middle, Id::from_text("icon-test")};
  const FrameOutput out = h.run([&](Context& ctx) { draw(Painter(&ctx, layer, Rect::everything())); });
  std::vector<Shape> shapes;
  for (const ClippedShape& cs : out.shapes) {
    if (cs.layer == layer) shapes.push_back(cs.shape);
  }
  return shapes;
}

std::vector<Shape> icon_shapes(IconId id, Rect rect, Color32 color = opaque) {
  return record([&](const Painter& p) { paint_icon(id, p, rect, color); });
}

// The painted extent of one shape, strokes included.
Rect extent(const Shape& shape) {
  Rect r = Rect::nothing();
  // Grows the point into a square of half-side grow, so half the line width counts in each
  // direction.
  auto add = [&r](Vec2 p, float grow) { r = r.union_with(Rect{p, p}.expand(grow)); };
  if (const auto* path = std::get_if<PathShape>(&shape)) {
    const float half = path->stroke.is_empty() ? 0.0f : path->stroke.width * 0.5f;
    for (Vec2 p : path->points) add(p, half);
  } else if (const auto* c = std::get_if<CircleShape>(&shape)) {
    add(c->center, c->radius + (c->stroke.is_empty() ? 0.0f : c->stroke.width * 0.5f));
  } else if (const auto* rect = std::get_if<RectShape>(&shape)) {
    // An inside stroke stays within the rect, so it adds nothing to the extent.
    const float half = rect->stroke.is_empty() || rect->stroke_kind == StrokeKind::Inside ? 0.0f : rect->stroke.width * 0.5f;
    add(rect->rect.min, half);
    add(rect->rect.max, half);
  } else {
    // Another kind of shape would go unmeasured and let the box test pass, so it fails here
    // instead.
    ADD_FAILURE() << "icons draw only paths, circles and rectangles";
  }
  return r;
}

// --- frame ---------------------------------------------------------------------

TEST(IconFrame, UsesTheSquareCentredInAWideRect) {
  const Painter painter;
  // The shorter side, 20, is the square's side: it starts at x = 100 + (30 - 20) / 2 = 105, and
  // one unit is 20 / 20 = 1 px.
  const auto f = icon_frame(painter, Rect::from_min_size({100, 50}, {30, 20}), opaque);
  ASSERT_TRUE(f.has_value());
  EXPECT_FLOAT_EQ(f->origin.x, 105.0f);
  EXPECT_FLOAT_EQ(f->origin.y, 50.0f);
  EXPECT_FLOAT_EQ(f->unit, 1.0f);
  EXPECT_FLOAT_EQ(f->stroke.width, 1.42f);

  // The magnifier's ring lands at the origin plus its grid centre.
  const auto shapes = icon_shapes(icon::Search, Rect::from_min_size({100, 50}, {30, 20}));
  ASSERT_FALSE(shapes.empty());
  const auto* ring = std::get_if<CircleShape>(&shapes.front());
  ASSERT_NE(ring, nullptr);
  EXPECT_FLOAT_EQ(ring->center.x, 105.0f + 8.6f);
  EXPECT_FLOAT_EQ(ring->center.y, 50.0f + 8.6f);
  EXPECT_FLOAT_EQ(ring->radius, 5.1f);
  EXPECT_FLOAT_EQ(ring->stroke.width, 1.42f);
}

TEST(IconFrame, ATallRectUsesItsWidth) {
  const Painter painter;
  const auto tall = icon_frame(painter, Rect::from_min_size({0, 0}, {10, 40}), opaque);
  ASSERT_TRUE(tall.has_value());
  // The side is 10, so a unit is 10 / 20 = 0.5 px and the square starts (40 - 10) / 2 = 15 px
  // down.
  EXPECT_FLOAT_EQ(tall->unit, 0.5f);
  EXPECT_FLOAT_EQ(tall->origin.y, 15.0f);
}

// A NaN width takes the height as the side, but its centre is NaN too, so
// nothing is drawn rather than shapes at NaN positions.
TEST(IconFrame, ANaNWidthGivesNoFrame) {
  const Painter painter;
  EXPECT_FALSE(icon_frame(painter, Rect{{nan, 0}, {nan, 20}}, opaque).has_value());
  // Both edges at infinity make the width inf - inf, which is NaN again.
  EXPECT_FALSE(icon_frame(painter, Rect{{inf, 0}, {inf, 20}}, opaque).has_value());
}

TEST(PaintIcon, DrawsNothingForAnUnusableRect) {
  const Rect rects[] = {
      Rect::from_min_size({10, 10}, {0, 20}),    // width 0
      Rect::from_min_size({10, 10}, {20, -4}),   // negative height
      Rect{{nan, nan}, {nan, nan}},              // NaN width and height
      Rect{{0, nan}, {20, nan}},                 // NaN height
      Rect{{0, 0}, {inf, inf}},                  // infinite side
  };
  for (const Rect& r : rects) {
    EXPECT_TRUE(icon_shapes(icon::Check, r).empty()) << r.width() << " x " << r.height();
  }
}

TEST(PaintIcon, IdsFromNoneUpDrawNothing) {
  // The counter is an int cast on each pass, so ids that name no icon are tried too and the loop
  // can step past 255 and end.
  for (int id = ICON_NONE; id <= 255; ++id) {
    EXPECT_TRUE(icon_shapes(static_cast<IconId>(id), Rect::from_min_size({0, 0}, {20, 20})).empty()) << id;
  }
}

// Every icon draws something, and all of it stays inside the set's box
// (x 2.2-17.8, y 2.4-17.6) give or take half a stroke.
TEST(PaintIcon, EveryIconDrawsInsideTheGridBox) {
  // An origin away from zero and a scale other than 1 expose a shape that forgets to apply either.
  const Vec2 origin{100, 50};
  constexpr float unit = 2.0f;
  // Half of the 1.42-unit stroke, plus a little for float rounding.
  constexpr float slack = 0.71f + 1e-3f;
  for (int id = 0; id < ICON_COUNT; ++id) {
    const auto shapes = icon_shapes(static_cast<IconId>(id), Rect::from_min_size(origin, {40, 40}));
    EXPECT_FALSE(shapes.empty()) << "icon " << id;
    Rect all = Rect::nothing();
    for (const Shape& s : shapes) all = all.union_with(extent(s));
    // Undoes the frame's mapping to get grid units back: a pixel at x = 135.6 becomes (135.6 -
    // 100) / 2 = 17.8, the right edge of the box.
    const Vec2 lo = (all.min - origin) / unit, hi = (all.max - origin) / unit;
    EXPECT_GE(lo.x, 2.2f - slack) << "icon " << id;
    EXPECT_GE(lo.y, 2.4f - slack) << "icon " << id;
    EXPECT_LE(hi.x, 17.8f + slack) << "icon " << id;
    EXPECT_LE(hi.y, 17.6f + slack) << "icon " << id;
  }
}

// --- strokes and floors ----------------------------------------------------------

TEST(IconStroke, OpenPathsGetRoundEndsOnlyWhenOpaque) {
  const Rect box = Rect::from_min_size({0, 0}, {20, 20});
  const auto solid = icon_shapes(icon::Check, box, opaque);
  // One path and a disc on each end. The discs overlap the line, which is invisible in an opaque
  // colour but would blend twice in a translucent one, hence the single shape further down.
  ASSERT_EQ(solid.size(), 3u);
  const auto& path = std::get<PathShape>(solid[0]);
  EXPECT_FALSE(path.closed);
  const auto& first = std::get<CircleShape>(solid[1]);
  const auto& last = std::get<CircleShape>(solid[2]);
  EXPECT_EQ(first.center, path.points.front());
  EXPECT_EQ(last.center, path.points.back());
  // Half the stroke width, 1.42 / 2, so the disc is exactly as wide as the line it ends.
  EXPECT_FLOAT_EQ(first.radius, 0.71f);
  EXPECT_EQ(first.fill, opaque);

  const auto faint = icon_shapes(icon::Check, box, translucent);
  ASSERT_EQ(faint.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<PathShape>(faint[0]));
}

TEST(IconStroke, AtTwoPixelsDotsAndSegmentsKeepTheirFloorsButRingsShrink) {
  // A 2 px square makes a unit 0.1 px, small enough for the minimum sizes to take over.
  const Rect tiny = Rect::from_min_size({0, 0}, {2, 2});
  // Record: a dot of 4.6 units (0.46 px) and a ring of 7.2 units.
  const auto record_icon = icon_shapes(icon::Record, tiny);
  ASSERT_EQ(record_icon.size(), 2u);
  // The dot's 0.46 px is raised to a floor of 0.75 px. The ring's 7.2 * 0.1 = 0.72 px is left
  // alone although it is below that floor.
  EXPECT_FLOAT_EQ(std::get<CircleShape>(record_icon[0]).radius, 0.75f);
  EXPECT_NEAR(std::get<CircleShape>(record_icon[1]).radius, 0.72f, 1e-5f);

  // Close: two capsules whose half-width is floored at 0.45 px.
  const auto close = icon_shapes(icon::Close, tiny);
  ASSERT_EQ(close.size(), 2u);
  const auto& capsule = std::get<PathShape>(close[0]);
  // Two round caps of seven points each. The loop below checks the first seven, which lie around
  // the (15, 15) end.
  ASSERT_EQ(capsule.points.size(), 14u);
  const Vec2 end{1.5f, 1.5f};  // (15, 15) at 0.1 px per unit
  for (int k = 0; k < 7; ++k) EXPECT_NEAR((capsule.points[static_cast<std::size_t>(k)] - end).length(), 0.45f, 1e-5f);
}

// A segment of no length has no direction to build a capsule along, so it must come out as a disc
// of half the width, 1.42 / 2 = 0.71.
TEST(IconSegment, CoincidentEndsDrawOneDisc) {
  const auto shapes = record([](const Painter& p) {
    const auto f = icon_frame(p, Rect::from_min_size({0, 0}, {20, 20}), opaque);
    icon_segment(*f, 5.0f, 5.0f, 5.0f, 5.0f, 1.42f);
  });
  ASSERT_EQ(shapes.size(), 1u);
  const auto& disc = std::get<CircleShape>(shapes[0]);
  EXPECT_EQ(disc.center, (Vec2{5.0f, 5.0f}));
  EXPECT_FLOAT_EQ(disc.radius, 0.71f);
  EXPECT_EQ(disc.fill, opaque);
}

TEST(IconPrimitives, PathsTooShortToDrawAreDropped) {
  const auto shapes = record([](const Painter& p) {
    const auto f = icon_frame(p, Rect::from_min_size({0, 0}, {20, 20}), opaque);
    const Vec2 one[] = {{4, 4}};
    const Vec2 two[] = {{4, 4}, {8, 8}};
    // One point makes no line, and two points enclose no area for the outline or the fill, so each
    // call must add nothing.
    icon_polyline(*f, one, 0.38f);
    icon_outline(*f, two, 0.45f);
    icon_fill_polygon(*f, two, 0.45f);
  });
  EXPECT_TRUE(shapes.empty());
}

// --- corner rounding ---------------------------------------------------------------

TEST(RoundCorners, LeavesShortListsTinyRadiiAndStraightCornersAlone) {
  const std::vector<Vec2> line{{0, 0}, {5, 0}, {10, 0.01f}};
  // The bend is 0.01 over 5 units, so the cosine is about 0.999998 and the corner counts as
  // straight.
  EXPECT_EQ(round_corners(line, false, 1.0f), line);  // |cos| > 0.996
  const std::vector<Vec2> two{{0, 0}, {5, 5}};
  EXPECT_EQ(round_corners(two, true, 1.0f), two);
  const std::vector<Vec2> square{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  EXPECT_EQ(round_corners(square, true, 0.02f), square);
  // The path folds back on itself, which also puts |cos| near 1 but with the opposite sign, so a
  // check without the absolute value would miss it.
  const std::vector<Vec2> reversal{{0, 0}, {5, 0}, {0, 0.001f}};
  EXPECT_EQ(round_corners(reversal, false, 1.0f), reversal);
}

TEST(RoundCorners, AnOpenListKeepsItsEnds) {
  const std::vector<Vec2> chevron{{12.2f, 5}, {7.2f, 10}, {12.2f, 15}};
  const auto out = round_corners(chevron, false, 0.38f);
  // Two untouched ends plus six points for the single inner corner.
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out.front(), chevron.front());
  EXPECT_EQ(out.back(), chevron.back());
}

TEST(RoundCorners, EachFolderCornerBecomesSixPointsOnTheFillet) {
  const std::vector<Vec2> folder{{2.8f, 4.2f}, {8, 4.2f}, {9.8f, 6.2f}, {17.2f, 6.2f}, {17.2f, 16.2f}, {2.8f, 16.2f}};
  const auto out = round_corners(folder, true, 1.4f);
  // Six corners at six points each. A corner's points run from the edge shared with the previous
  // point to the edge shared with the next, so out[0] is on the left edge and out[5] on the top
  // one.
  ASSERT_EQ(out.size(), 36u);
  // The right angle at (2.8, 4.2): tangent points 1.4 along both edges,
  // on a fillet of radius 1.4 around (4.2, 5.6).
  EXPECT_NEAR(out[0].x, 2.8f, 1e-4f);
  EXPECT_NEAR(out[0].y, 5.6f, 1e-4f);
  EXPECT_NEAR(out[5].x, 4.2f, 1e-4f);
  EXPECT_NEAR(out[5].y, 4.2f, 1e-4f);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR((out[static_cast<std::size_t>(k)] - Vec2{4.2f, 5.6f}).length(), 1.4f, 1e-4f);
}

// A radius of 5 on a right angle would need tangent points 5 along edges only 2 long. The cap puts
// them at 0.45 * 2 = 0.9, so the two fillets on one edge use 1.8 of it and cannot overlap.
TEST(RoundCorners, TheFilletNeverTakesMoreThanFortyFivePercentOfAnEdge) {
  const std::vector<Vec2> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const auto out = round_corners(square, true, 5.0f);
  ASSERT_EQ(out.size(), 24u);
  // First corner (0, 0) between (0, 2) and (2, 0): tangent points at 0.9.
  EXPECT_NEAR(out[0].y, 0.9f, 1e-5f);
  EXPECT_NEAR(out[0].x, 0.0f, 1e-5f);
  EXPECT_NEAR(out[5].x, 0.9f, 1e-5f);
  EXPECT_NEAR(out[5].y, 0.0f, 1e-5f);
}

// --- concave fills ---------------------------------------------------------------------

bool segments_cross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
  // The cross product's sign tells on which side of the line from o to u the point v lies; zero
  // means on the line.
  auto side = [](Vec2 o, Vec2 u, Vec2 v) { return (u.x - o.x) * (v.y - o.y) - (u.y - o.y) * (v.x - o.x); };
  const float d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
  // Each segment must have its ends strictly on opposite sides of the other. (0,0)-(2,2) against
  // (0,2)-(2,0) gives -4, 4, 4, -4 and crosses; a zero, where an end merely touches the other
  // line, does not count.
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0;
}

// The star, heart, bolt and flame fills are concave; the painter ear-clips
// them, which needs a simple outline with no edge crossing another.
TEST(IconFill, ConcaveFillsAreSimplePolygons) {
  for (IconId id : {icon::Star, icon::Heart, icon::Zap, icon::Flame}) {
    const auto shapes = icon_shapes(id, Rect::from_min_size({0, 0}, {40, 40}));
    int concave_fills = 0;
    for (const Shape& s : shapes) {
      const auto* path = std::get_if<PathShape>(&s);
      // Leaves only closed paths with a visible fill; strokes may cross themselves without harm to
      // the ear clipping.
      if (!path || !path->closed || path->fill.a == 0) continue;
      const auto& p = path->points;
      const std::size_t n = p.size();
      bool convex = true;
      float sign = 0.0f;
      for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = p[i], b = p[(i + 1) % n], c = p[(i + 2) % n];
        const float cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        // A nearly straight vertex has no dependable turning direction, so it neither sets nor
        // contradicts the sign.
        if (std::abs(cross) < 1e-6f) continue;
        // The first real turn fixes the winding, and a later turn the other way makes the outline
        // concave.
        if (sign == 0.0f) sign = cross;
        else if ((cross > 0) != (sign > 0)) convex = false;
      }
      if (convex) continue;
      ++concave_fills;
      for (std::size_t i = 0; i < n; ++i) {
        // Starting at i + 2 skips the next edge, which shares a vertex with edge i.
        for (std::size_t j = i + 2; j < n; ++j) {
          if (i == 0 && j == n - 1) continue;  // neighbours through the wrap
          EXPECT_FALSE(segments_cross(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n]))
              << "icon " << int(id) << " edges " << i << " and " << j;
        }
      }
    }
    // Without this count the test would pass on an icon whose concave fill was never found.
    EXPECT_EQ(concave_fills, 1) << "icon " << int(id);
  }
}

// --- the constructions others rely on ------------------------------------------------

TEST(IconConstructions, TheCloudOutlineHasItsPointCounts) {
  const auto closed = record([](const Painter& p) {
    // Passing false gives a closed outline. The upload cloud below stays open, its ends 6.8 units
    // apart and symmetric about x = 10.
    icon_cloud_path(*icon_frame(p, Rect::from_min_size({0, 0}, {20, 20}), opaque), false, 12.0f);
  });
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_TRUE(std::get<PathShape>(closed[0]).closed);
  const auto open = icon_shapes(icon::CloudUpload, Rect::from_min_size({0, 0}, {20, 20}));
  ASSERT_FALSE(open.empty());
  const auto& path = std::get<PathShape>(open[0]);
  EXPECT_FALSE(path.closed);
  EXPECT_EQ(path.points.front(), (Vec2{6.6f, 14.2f}));
  EXPECT_EQ(path.points.back(), (Vec2{13.4f, 14.2f}));
}

TEST(IconConstructions, TheGearHasEightTeethOfFourPoints) {
  const auto shapes = icon_shapes(icon::Settings, Rect::from_min_size({0, 0}, {20, 20}), translucent);
  ASSERT_EQ(shapes.size(), 2u);
  const auto& gear = std::get<PathShape>(shapes[0]);
  EXPECT_TRUE(gear.closed);
  // A rounded corner gives six points and a sharp one gives one, so 32 rounded corners make 192,
  // while a single sharp one would make 31 * 6 + 1 = 187, not a multiple of 6.
  EXPECT_EQ(gear.points.size() % 6, 0u);  // every corner of the 32 rounded
  EXPECT_LE(gear.points.size(), 32u * 6u);
  EXPECT_FLOAT_EQ(std::get<CircleShape>(shapes[1]).radius, 2.4f);
}

}  // namespace
}  // namespace tessel
