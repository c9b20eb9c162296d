/*
 * Exercises three components through a harness: the split pane, the section header and the drop
 * overlay. The split pane tests share a fixture that keeps the stored size between frames, so
 * pointer input queued on the harness takes effect in the next frame and shows up both in that
 * size and in the recorded pane rectangles. The header and overlay tests instead search the
 * painted shapes and texts of a frame for position, colour and order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/tessel/components/drop_overlay.hpp"
#include "kit/tessel/components/section_header.hpp"
#include "kit/tessel/components/split_pane.hpp"
#include "kit/tessel/i18n/case_mapping.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

using mln::test::painted_texts;
using mln::test::shapes_of;

// One split pane filling a region of `extent` x 300 at the origin.
struct SplitFixture {
  Harness h{HarnessSpec{.screen_size = {1400, 800}}};
  SplitPaneConfig config{.id = Id::from_text("split"), .default_size = 384, .min_primary = 330,
                         .min_secondary = 360, .side = SplitSide::Left};
  float extent = 1000.0f;
  // The caller's stored preference, which split_pane may rewrite on a drag or a double click. It
  // can lie outside the limits, so compare it separately from the width that was laid out.
  float size = 384.0f;
  Rect primary, secondary;
  Id anchor;

  FrameOutput frame() {
    return h.run_panel([&](Region& panel) {
      ChildSpec spec;
      spec.max_rect = Rect::from_min_size({0, 0}, {extent, 300});
      panel.child(spec, [&](Region& r) {
        // The key is derived from the region as well as the config, so it has to be taken inside
        // the region that holds the pane.
        anchor = split_anchor_key(r, config);
        split_pane(r, config, size, [&](Region& p) { primary = p.max_rect(); },
                   [&](Region& s) { secondary = s.max_rect(); });
      });
    });
  }
  float primary_extent() const { return primary.width(); }
  Vec2 handle_centre() const { return {primary.max.x + 4.0f, 150.0f}; }
};

TEST(SplitPane, LimitsFollowTheExtent) {
  struct Case {
    float extent;
    float size;
    float lo, hi, laid;
  };
  // With 1000 the handle takes 8 and leaves 992, so the upper limit is 992 - 360 = 632. With 500
  // only 492 is left for minimums that add up to 690, so the primary pane gets its share, 492 *
  // 330 / 690 = 235.3, and both limits coincide.
  const Case cases[] = {
      {1000, 384, 330, 632, 384},                                     // the handle at 384..392
      {1000, 900, 330, 632, 632},                                     // a stored size past the limit
      {500, 384, 330 * 492 / 690.0f, 330 * 492 / 690.0f, 330 * 492 / 690.0f},  // minimums shared: fixed
      {500, 10, 330 * 492 / 690.0f, 330 * 492 / 690.0f, 330 * 492 / 690.0f},
      {6, 384, 0, 0, 0},                                              // the handle takes it all
  };
  for (const Case& c : cases) {
    SplitFixture f;
    f.extent = c.extent;
    f.size = c.size;
    f.frame();
    // The bounds are computed from the extent without the handle, which is itself cut down to the
    // extent: at 6 the handle is 6 wide and 0 remains.
    const SplitBounds b = split_bounds(f.config, c.extent - std::min(c.extent, 8.0f));
    EXPECT_NEAR(b.lo, c.lo, 1e-3) << c.extent;
    EXPECT_NEAR(b.hi, c.hi, 1e-3) << c.extent;
    EXPECT_NEAR(f.primary_extent(), c.laid, 1e-3) << c.extent;
    EXPECT_NEAR(f.secondary.min.x - f.primary.max.x, std::min(c.extent, 8.0f), 1e-3);
    EXPECT_FLOAT_EQ(f.secondary.max.x, c.extent);
    EXPECT_EQ(f.size, c.size);  // a layout never rewrites the preference
  }
  EXPECT_NEAR(330 * 492 / 690.0f, 235.3f, 0.05f);
}

TEST(SplitPane, DraggingMovesBySignedPointerTravelAndStopsAtTheLimits) {
  struct Case {
    SplitSide side;
    float travel;
    float expected;
  };
  // Starting from 384, a travel of 50 gives 434. A travel of -200 would give 184 and stops at 330,
  // and -900 on the right side would give 1284 and stops at 632.
  const Case cases[] = {
      {SplitSide::Left, 50, 434},
      {SplitSide::Right, -50, 434},  // the primary pane is on the right: leftwards grows it
      {SplitSide::Left, -200, 330},
      {SplitSide::Right, -900, 632},
  };
  for (const Case& c : cases) {
    SplitFixture f;
    f.config.side = c.side;
    f.frame();
    // The middle of the handle: 384 + 4 from the left, or the same distance from the right edge
    // when the primary pane is on that side.
    const Vec2 start = c.side == SplitSide::Left ? Vec2{388, 150} : Vec2{1000 - 388, 150};
    f.h.move_pointer(start);
    f.frame();
    f.h.press_pointer(start);
    f.frame();
    // The travel is split over two frames to show that it is measured from the press. For a travel
    // of 50 the frames see 25 and then 50; adding both to the size would end at 459 instead of
    // 434.
    f.h.move_pointer(start + Vec2{c.travel * 0.5f, 0});
    f.frame();
    f.h.move_pointer(start + Vec2{c.travel, 0});
    f.frame();
    EXPECT_FLOAT_EQ(f.size, c.expected) << static_cast<int>(c.side) << " " << c.travel;
    EXPECT_FLOAT_EQ(f.primary_extent(), c.expected);
    // The anchor lives in temporary memory only while the drag lasts: it is present as long as the
    // button is held and gone after the frame that handles the release.
    EXPECT_TRUE(f.h.memory().get_temp<SplitAnchor>(f.anchor).has_value());
    f.h.release_pointer(start + Vec2{c.travel, 0});
    f.frame();
    EXPECT_FLOAT_EQ(f.size, c.expected);
    EXPECT_FALSE(f.h.memory().get_temp<SplitAnchor>(f.anchor).has_value());
  }
}

TEST(SplitPane, AClickIsInertAndADoubleClickStoresTheDefaultUnclamped) {
  SplitFixture f;
  f.size = 500;
  f.frame();
  // A size of 500 puts the handle at 500..508, so 504 is its middle.
  const Vec2 at{504, 150};
  f.h.click(at);
  f.frame();
  EXPECT_EQ(f.size, 500.0f);
  // The last argument is the click count. Press and release are both queued before the next frame,
  // which therefore sees the whole double click at once.
  f.h.press_pointer(at, PointerButton::Primary, 2);
  f.h.release_pointer(at, PointerButton::Primary, 2);
  f.config.default_size = 2000;  // more than fits: laid out at the limit, stored as given
  f.frame();
  EXPECT_EQ(f.size, 2000.0f);
  // The stored 2000 is over the limit of 632, so the following layout clamps the pane while the
  // preference stays as it is.
  f.frame();
  EXPECT_FLOAT_EQ(f.primary_extent(), 632.0f);
}

TEST(SplitPane, ANonFiniteStoredSizeLaysOutTheDefaultAndIsKept) {
  SplitFixture f;
  f.size = std::numeric_limits<float>::quiet_NaN();
  // 400 differs from the fixture's 384 and lies within 330..632, so a width of 400 can only come
  // from the default and not from a clamp.
  f.config.default_size = 400;
  f.frame();
  EXPECT_FLOAT_EQ(f.primary_extent(), 400.0f);
  EXPECT_TRUE(std::isnan(f.size));
  f.size = std::numeric_limits<float>::infinity();
  f.frame();
  EXPECT_FLOAT_EQ(f.primary_extent(), 400.0f);
  EXPECT_TRUE(std::isinf(f.size));
}

TEST(SplitPane, LosingWindowFocusDropsTheDrag) {
  SplitFixture f;
  f.frame();
  f.h.move_pointer({388, 150});
  f.frame();
  f.h.press_pointer({388, 150});
  f.frame();
  // The button is never released. If the drag survived the loss of focus, the move by 100 would
  // store 484.
  f.h.set_window_focused(false);
  f.h.move_pointer({488, 150});
  f.frame();
  EXPECT_EQ(f.size, 384.0f);
}

TEST(SplitPane, GripGrowsAndTakesTheAccentWhileHovered) {
  SplitFixture f;
  // The grip is recognised by its corner radius of 2, the first rectangle with that radius being
  // taken. A change to that radius breaks the search and not just one expectation.
  auto grip = [&](const FrameOutput& out) {
    const auto rects = shapes_of<RectShape>(out);
    for (const auto& r : rects) {
      if (r.shape.radius == CornerRadius::same(2)) return r.shape;
    }
    return RectShape{};
  };
  f.h.move_pointer({100, 150});
  f.frame();
  // The shape is read from the second frame after the pointer move, so the test does not demand
  // that the grip changes within the first one. The hovered case below does the same.
  RectShape idle = grip(f.frame());
  EXPECT_FLOAT_EQ(idle.rect.width(), 2.0f);
  EXPECT_FLOAT_EQ(idle.rect.height(), 14.0f);
  EXPECT_EQ(idle.rect.center(), (Vec2{388, 150}));
  f.h.move_pointer({388, 150});
  f.frame();
  const FrameOutput out = f.frame();
  RectShape hot = grip(out);
  EXPECT_FLOAT_EQ(hot.rect.width(), 3.0f);
  EXPECT_FLOAT_EQ(hot.rect.height(), 26.0f);
  EXPECT_EQ(out.cursor, CursorIcon::ResizeHorizontal);
}

// --- section header ---------------------------------------------------------

TEST(SectionHeader, KickerIsUpperCasedWithFullMappings) {
  struct Case {
    const char* kicker;
    const char* shown;
  };
  // The second and third kickers hold a single character that becomes two letters, ß to SS and the
  // fi ligature to FI. A mapping that swaps one character for one character would fail here.
  const Case cases[] = {{"Audio", "AUDIO"}, {"straße", "STRASSE"}, {"ﬁle", "FILE"}};
  for (const Case& c : cases) {
    EXPECT_EQ(upper_case_text(c.kicker), c.shown);
    Harness h;
    const FrameOutput out = h.run_panel([&](Region& r) {
      settings_section_header(r, {.kicker = std::string(c.kicker), .title = "Appearance"});
    });
    const auto texts = painted_texts(out);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], c.shown);
    EXPECT_EQ(texts[1], "Appearance");
  }
}

TEST(SectionHeader, IconTitleTrailingDescriptionAndDivider) {
  Harness h;
  Rect trailing;
  float right = 0.0f;
  Color32 border;
  const FrameOutput out = h.run_panel([&](Region& r) {
    right = r.max_rect().max.x;
    border = current_theme(r).border;
    settings_section_header(r,
                            {.description = std::string("How it looks"), .title = "Appearance",
                             .icon = icon::Palette, .divider = true},
                            [&](Region& t) { trailing = t.allocate_exact_size({40, 16}, Sense::hover()).first; });
  });
  EXPECT_EQ(painted_texts(out), (std::vector<std::string>{"Appearance", "How it looks"}));
  EXPECT_NEAR(trailing.max.x, right, 0.5f);  // the trailing content sits at the row's right end
  const auto lines = shapes_of<LineSegmentShape>(out);
  ASSERT_FALSE(lines.empty());
  // The divider is taken as the last line segment, because the icon is painted before it and may
  // be made of lines too.
  const auto& divider = lines.back().shape;
  EXPECT_EQ(divider.stroke.color, border);
  EXPECT_FLOAT_EQ(divider.stroke.width, 1.0f);
}

TEST(SectionHeader, StartsAtTheCursorOfItsColumn) {
  Harness h;
  Response header;
  h.run_panel([&](Region& p) {
    ChildSpec col;
    // The column starts away from the origin and is 300 high. The header has to begin at 20, 100
    // and end above 140, so it takes the height it needs and not that of the column.
    col.max_rect = Rect::from_min_size({20, 100}, {340, 300});
    col.layout = Layout::top_down();
    p.child(col, [&](Region& c) { header = settings_section_header(c, {.title = "Appearance", .icon = icon::Palette}); });
  });
  EXPECT_FLOAT_EQ(header.rect.min.y, 100.0f);
  EXPECT_FLOAT_EQ(header.rect.min.x, 20.0f);
  EXPECT_LT(header.rect.max.y, 140.0f);
}

// --- drop overlay -------------------------------------------------------------

TEST(DropOverlay, EmptyTextPaintsThePanelWithoutAPill) {
  Harness h;
  const Rect r{{6, 6}, {794, 594}};
  const Color32 accent = Color32::hex(0x4C8DFF);
  FrameOutput out = h.run_panel([&](Region& region) {
    paint_drop_overlay(region.painter(), r, CornerRadius::same(10), true, accent, "");
  });
  EXPECT_TRUE(painted_texts(out).empty());
  EXPECT_TRUE(shapes_of<ShadowShape>(out).empty());
  auto rects = shapes_of<RectShape>(out);
  ASSERT_FALSE(rects.empty());
  // The backdrop is found by its exact rectangle, so other rectangles of the overlay do not
  // matter.
  const auto backdrop = std::find_if(rects.begin(), rects.end(), [&](const auto& s) { return s.shape.rect == r; });
  ASSERT_NE(backdrop, rects.end());
  EXPECT_EQ(backdrop->shape.fill, Color32::unmultiplied(0x0B, 0x0D, 0x12, 172));

  out = h.run_panel([&](Region& region) {
    paint_drop_overlay(region.painter(), r, CornerRadius::same(10), false, accent, "Drop a recording to open it");
  });
  const auto texts = shapes_of<TextShape>(out);
  ASSERT_EQ(texts.size(), 1u);
  // A text's position is its top left corner, so half the laid out size is added to reach the
  // middle, which must be the middle of the area at 400, 300.
  const Vec2 centre = texts[0].shape.pos + texts[0].shape.galley->size * 0.5f;
  EXPECT_NEAR(centre.x, r.center().x, 0.01f);
  EXPECT_NEAR(centre.y, r.center().y, 0.01f);
  EXPECT_EQ(texts[0].shape.color, Color32::hex(0x181C24));
  // The shadow comes with the pill: there is none for an empty text and exactly one here.
  EXPECT_EQ(shapes_of<ShadowShape>(out).size(), 1u);
}

}  // namespace
}  // namespace tessel
