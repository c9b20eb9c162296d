/*
 * Checks the painting helpers in two ways. The gradient is tested as plain mesh data from
 * gradient_rect_mesh, with no context needed. The other helpers draw into one headless frame,
 * whose recorded shapes are then counted by type.
 */
#include <gtest/gtest.h>

#include "kit/tessel/primitives/painters.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

using mln::test::shapes_of;

TEST(GradientRect, RowsFollowTheCornersAndStayWithinFortyNine) {
  const Color32 top = Color32::hex(0x303030), bottom = Color32::hex(0x101010);
  const MeshShape m = gradient_rect_mesh(Rect::from_min_size({0, 0}, {40, 30}), CornerRadius::same(8), top, bottom);
  // Each row has a left and a right vertex, so 49 rows give 98.
  EXPECT_EQ(m.vertices.size(), 98u);  // 9 + 31 + 9 rows, none equal
  // The 48 strips between neighbouring rows take two triangles, or six indices, each.
  EXPECT_EQ(m.indices.size(), 48u * 6u);
  EXPECT_EQ(m.vertices.front().color, top);
  EXPECT_EQ(m.vertices.back().color, bottom);
  EXPECT_FLOAT_EQ(m.vertices[0].pos.x, 8.0f);  // the top row sits at the corner's inset
  // Square corners: the top, the 31 interior steps and the bottom.
  const MeshShape sq = gradient_rect_mesh(Rect::from_min_size({0, 0}, {40, 30}), {}, top, bottom);
  // 1 + 31 + 1 = 33 rows of two vertices.
  EXPECT_EQ(sq.vertices.size(), 66u);
  EXPECT_FLOAT_EQ(sq.vertices[0].pos.x, 0.0f);
  // A radius above half the height is clamped.
  const MeshShape big = gradient_rect_mesh(Rect::from_min_size({0, 0}, {40, 10}), CornerRadius::same(200), top, bottom);
  // With a height of 10 the radius can be at most 5. An unclamped 200 could push row ends outside
  // the rect.
  for (const auto& v : big.vertices) EXPECT_GE(v.pos.x, 0.0f);
}

TEST(Painters, EdgeCasesDrawNothingOrOneShape) {
  Harness h;
  const auto out = h.run([&](Context& ctx) {
    Painter p(&ctx, {Order::Middle, Id::from_text("l")}, Rect::everything());
    // The first three calls must draw nothing: a highlight only 4 px wide, a clear colour, and a
    // shadow for a rect 1 px wide. They share the frame with the two that do draw, so the exact
    // counts below catch a stray shape.
    paint_top_highlight(p, Rect::from_min_size({0, 0}, {4, 20}), {}, Color32::white());
    paint_top_highlight(p, Rect::from_min_size({0, 0}, {40, 20}), {}, Color32{});
    paint_rect_shadow(p, Rect::from_min_size({0, 0}, {1, 20}), {}, {{0, 1}, 4, 0, Color32::black()});
    paint_gradient_rect(p, Rect::from_min_size({0, 0}, {40, 20}), CornerRadius::same(4), Color32::white(), Color32::white());
    paint_top_highlight(p, Rect::from_min_size({0, 0}, {40, 20}), CornerRadius::same(5),
                        Color32::premultiplied(24, 24, 24, 24));
  });
  const auto rects = shapes_of<RectShape>(out);
  ASSERT_EQ(rects.size(), 1u);  // the equal-colour gradient
  EXPECT_EQ(rects[0].shape.fill, Color32::white());
  EXPECT_TRUE(shapes_of<ShadowShape>(out).empty());
  const auto lines = shapes_of<LineSegmentShape>(out);
  ASSERT_EQ(lines.size(), 1u);
  // The line runs between the 5 px corners, from 0 + 5 to 40 - 5.
  EXPECT_FLOAT_EQ(lines[0].shape.a.x, 5.0f);
  EXPECT_FLOAT_EQ(lines[0].shape.b.x, 35.0f);
  EXPECT_FLOAT_EQ(lines[0].shape.a.y, 1.0f);
  // 24 * 0.55 = 13.2, which rounds to 13 in each channel.
  EXPECT_EQ(lines[0].shape.stroke.color, Color32::premultiplied(13, 13, 13, 13));
}

}  // namespace
}  // namespace tessel
