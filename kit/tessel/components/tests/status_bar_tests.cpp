/*
 * Checks the geometry, colours, clipping and tooltips of the status bar as it appears in the
 * painted output. The fixture draws the bar alone in a window whose size a test can choose, and a
 * test changes the config or the viewport before asking for a frame. Several checks rely on paint
 * order, with the frame's rectangle first and the top border last. The clip rectangle of the
 * status text tells how much room it was granted, even when the text is short.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/tessel/components/status_bar.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

using mln::test::Clipped;
using mln::test::shapes_of;

// The bar alone in a window; the row spans x 14..(width - 12).
struct StatusFixture {
  Harness h;
  StatusBarConfig config;
  Response panel;
  Theme theme = dark_theme();

  explicit StatusFixture(Vec2 screen = {800, 600}) : h(HarnessSpec{.screen_size = screen}) {
    config.status = "Ready";
  }
  FrameOutput frame() {
    return h.run([&](Context& ctx) {
      // The same theme object is installed in every frame, so the tests can compare painted
      // colours with the fixture's own fields.
      install_theme(theme, ctx);
      Region root(ctx, Id::from_text("root"), LayerId{Order::Background, Id::from_text("root")}, ctx.screen_rect(),
                  RegionKind::Generic);
      panel = show_status_bar(root, config);
    });
  }
  float row_left() const { return 14.0f; }
  // For the default width of 800 the row ends at 788, which makes it 774 wide.
  float row_right() { return h.ctx().screen_rect().max.x - 12.0f; }
  // Painted texts starting with `prefix`.
  std::vector<Clipped<TextShape>> texts(const FrameOutput& out, std::string_view prefix) const {
    std::vector<Clipped<TextShape>> found;
    for (auto& t : shapes_of<TextShape>(out)) {
      if (t.shape.galley->text.starts_with(prefix)) found.push_back(t);
    }
    return found;
  }
};

TEST(StatusBar, PanelIsTheBottomBandAndTheTopBorderIsDrawnAfterTheFrame) {
  StatusFixture f;
  const FrameOutput out = f.frame();
  // The bar is 29 high: 600 - 29 = 571.
  EXPECT_EQ(f.panel.rect, (Rect{{0, 571}, {800, 600}}));
  const auto rects = shapes_of<RectShape>(out);
  ASSERT_FALSE(rects.empty());
  EXPECT_EQ(rects.front().shape.rect, f.panel.rect);
  EXPECT_EQ(rects.front().shape.fill, f.theme.surface);
  const auto lines = shapes_of<LineSegmentShape>(out);
  ASSERT_FALSE(lines.empty());
  const LineSegmentShape& top = lines.back().shape;
  EXPECT_EQ(top.a, (Vec2{0, 571}));
  EXPECT_EQ(top.b, (Vec2{800, 571}));
  EXPECT_EQ(top.stroke.color, f.theme.border);
  // The border has to be the very last shape of the frame, or something painted later could cover
  // it.
  EXPECT_TRUE(std::holds_alternative<LineSegmentShape>(out.shapes.back().shape));
}

TEST(StatusBar, RoundedCornersOnlyWhenTheWindowIsRestored) {
  struct Case {
    bool rounded;
    ViewportInfo viewport;
    CornerRadius expected;
  };
  // Rounding needs both the setting and a window that is neither maximized nor fullscreen; each
  // other row breaks just one of these conditions.
  const Case cases[] = {
      {true, {}, CornerRadius{0, 0, 10, 10}},
      {true, {.maximized = true}, CornerRadius{}},
      {true, {.fullscreen = true}, CornerRadius{}},
      {false, {}, CornerRadius{}},
  };
  for (const Case& c : cases) {
    StatusFixture f;
    f.config.rounded = c.rounded;
    f.h.set_viewport(c.viewport);
    const auto rects = shapes_of<RectShape>(f.frame());
    ASSERT_FALSE(rects.empty());
    EXPECT_EQ(rects.front().shape.radius, c.expected) << c.rounded << c.viewport.maximized << c.viewport.fullscreen;
  }
}

TEST(StatusBar, WithoutAReadoutTheStatusMayUseTheWholeRow) {
  StatusFixture f;
  const FrameOutput out = f.frame();
  const auto status = f.texts(out, "Ready");
  ASSERT_EQ(status.size(), 1u);
  // The text starts at 14 + 14 = 28, which leaves space for the dot in front of it.
  EXPECT_FLOAT_EQ(status[0].shape.pos.x, f.row_left() + 14.0f);
  // "Ready" does not come near the right end, so the clip is what shows that the whole row, up to
  // 788, is available.
  EXPECT_FLOAT_EQ(status[0].clip.max.x, f.row_right());
  EXPECT_EQ(shapes_of<TextShape>(out).size(), 1u);  // no readout painted
}

TEST(StatusBar, NeutralToneDrawsADotAndNoPill) {
  StatusFixture f;
  const FrameOutput out = f.frame();
  const auto circles = shapes_of<CircleShape>(out);
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_FLOAT_EQ(circles[0].shape.radius, 3.2f);
  // The dot is centred at 14 + 3.5 = 17.5, and vertically at 585.5, halfway between 571 and 600.
  EXPECT_FLOAT_EQ(circles[0].shape.center.x, f.row_left() + 3.5f);
  EXPECT_FLOAT_EQ(circles[0].shape.center.y, 585.5f);
  EXPECT_EQ(circles[0].shape.fill, f.theme.text_muted);
  EXPECT_EQ(shapes_of<RectShape>(out).size(), 1u);  // the frame only
}

TEST(StatusBar, AReadoutTakesAtMostHalfTheRowAndTheStatusEndsEightBeforeIt) {
  StatusFixture f;
  f.config.readout_parts = {"CPU 4%", "48 kHz"};
  FrameOutput out = f.frame();
  auto readout = f.texts(out, "CPU");
  ASSERT_EQ(readout.size(), 1u);
  EXPECT_EQ(readout[0].shape.galley->text, "CPU 4% \u00b7 48 kHz");
  // The width of the readout depends on the font, so it is taken from the laid out text. The
  // status must then end at 788 - rw - 8.
  const float rw = readout[0].shape.galley->size.x;
  EXPECT_NEAR(readout[0].shape.pos.x + rw, f.row_right(), 0.01f);
  auto status = f.texts(out, "Ready");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_NEAR(status[0].clip.max.x, f.row_right() - rw - 8.0f, 0.01f);

  // The parts stay set, so finding a text that starts with the new string shows that this field
  // goes before them.
  f.config.readout = std::string(400, 'x');
  out = f.frame();
  readout = f.texts(out, "xxx");
  ASSERT_EQ(readout.size(), 1u);
  // Half of 774 is 387, so the shortened readout may not start left of 788 - 387 = 401.
  const float half = (f.row_right() - f.row_left()) * 0.5f;
  EXPECT_TRUE(readout[0].shape.galley->text.ends_with(ellipsis));
  EXPECT_LE(readout[0].shape.galley->size.x, half + 0.5f);
  EXPECT_GE(readout[0].shape.pos.x, f.row_right() - half - 0.01f);
}

TEST(StatusBar, TonesDrawATintedPillWithTheirIcon) {
  StatusFixture f;
  f.config.tone = NoticeTone::Error;
  const FrameOutput out = f.frame();
  // The icon may contain circles of its own, so only the radius of the neutral dot is ruled out.
  EXPECT_TRUE(shapes_of<CircleShape>(out).empty() || shapes_of<CircleShape>(out).front().shape.radius != 3.2f);
  const auto rects = shapes_of<RectShape>(out);
  ASSERT_GE(rects.size(), 3u);
  // In paint order the rectangles are the bar's frame, the pill's fill and the pill's outline.
  const RectShape& fill = rects[1].shape;
  const Color32 tone = status_tone_colour(f.theme, NoticeTone::Error);
  EXPECT_EQ(fill.fill, scale_color(tone, 0.14f));
  EXPECT_FLOAT_EQ(fill.rect.min.x, f.row_left());
  EXPECT_FLOAT_EQ(fill.rect.height(), 21.0f);
  EXPECT_EQ(fill.radius, CornerRadius::same(6));
  EXPECT_EQ(rects[2].shape.stroke.color, scale_color(tone, 0.36f));
  const auto status = f.texts(out, "Ready");
  ASSERT_EQ(status.size(), 1u);
  // A pill needs 26 in front of the text for margin and icon and 8 behind it. That gives the text
  // start at 40, the clip end at 780 and the extra width of 26 + 8 = 34 checked below.
  EXPECT_FLOAT_EQ(status[0].shape.pos.x, f.row_left() + 26.0f);
  EXPECT_EQ(status[0].shape.color, status_text_colour(f.theme, NoticeTone::Error));
  EXPECT_FLOAT_EQ(status[0].clip.max.x, f.row_right() - 8.0f);
  // A pill at most as wide as the text plus its icon and margins.
  EXPECT_NEAR(fill.rect.width(), status[0].shape.galley->size.x + 34.0f, 0.01f);
}

TEST(StatusBar, ANarrowRowDrawsNeitherPillNorIconNorText) {
  // 46 - 14 - 12 leaves 20, less than the 34 a pill needs before it holds any text, so only the
  // bar's own frame remains.
  StatusFixture f({46, 100});  // a 20 px row
  f.config.tone = NoticeTone::Warning;
  const FrameOutput out = f.frame();
  EXPECT_EQ(shapes_of<RectShape>(out).size(), 1u);
  EXPECT_TRUE(f.texts(out, "Ready").empty());
  // The icon is the only source of paths and extra lines here.
  EXPECT_TRUE(shapes_of<PathShape>(out).empty());
  EXPECT_TRUE(shapes_of<CircleShape>(out).empty());
}

TEST(StatusBar, TooltipsOnlyForACutStatusOrADetail) {
  struct Case {
    std::string status;
    std::optional<std::string> detail;
    std::optional<std::string> expected;
  };
  // Far too wide for the 774 of the row, so it is cut and the tooltip has to supply the full text.
  const std::string long_status(300, 'w');
  const Case cases[] = {
      {"Ready", std::nullopt, std::nullopt},
      {long_status, std::nullopt, long_status},
      {"Ready", std::string("3 notes selected"), std::string("Ready\n3 notes selected")},
  };
  for (const Case& c : cases) {
    StatusFixture f;
    f.config.status = c.status;
    f.config.detail = c.detail;
    f.h.move_pointer({30, 585});
    FrameOutput out;
    // Tooltips do not have to show at once, so the pointer rests on the status for 90 frames and
    // only the last output is examined.
    for (int i = 0; i < 90; ++i) out = f.frame();
    std::optional<std::string> tip;
    for (const ClippedShape& c2 : out.shapes) {
      const auto* t = std::get_if<TextShape>(&c2.shape);
      // Only the tooltip layer counts, since the bar itself paints the same status text below it.
      if (t && c2.layer.order == Order::Tooltip) tip = t->galley->text;
    }
    if (c.expected) {
      // A detail brings up a tooltip even if the status fits, with the status on the first line
      // and the detail on the second.
      EXPECT_EQ(tip, c.expected);
    } else {
      EXPECT_FALSE(tip.has_value());
    }
  }
}

TEST(StatusBar, RecordsTheStatusAsALabel) {
  StatusFixture f;
  const FrameOutput out = f.frame();
  const auto it = std::find_if(out.access_nodes.begin(), out.access_nodes.end(),
                               [](const AccessNode& n) { return n.role == AccessRole::Label && n.label == "Ready"; });
  EXPECT_NE(it, out.access_nodes.end());
}

}  // namespace
}  // namespace tessel
