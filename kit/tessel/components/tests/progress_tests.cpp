/*
 * Checks the progress bar and the card by the shapes they paint. bar_rects draws one bar, 300
 * points wide, and returns its rectangles in paint order, so tests can tell the parts by index and
 * count. A bar's motion belongs to its id and lives in the harness between calls, so reusing both
 * continues a glide while a new id starts at rest. The card tests check the colour function
 * directly, then the painted card, including the pass at which its hover effect begins.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/tessel/components/card.hpp"
#include "kit/tessel/components/progress_bar.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

using mln::test::painted_texts;
using mln::test::shapes_of;

// Index 0 is the track, 1 the glow and 2 the fill or the busy band. Without a glow the later
// indices shift, so check the count before using them.
std::vector<RectShape> bar_rects(Harness& h, const ProgressConfig& c, bool reduced = false, bool disabled = false) {
  const auto out = h.run_panel([&](Region& r) {
    apply_appearance(ThemeSetting::make(true, reduced, 2, 0), r);
    ChildSpec spec;
    spec.max_rect = Rect::from_min_size(r.cursor(), {300, 100});
    spec.disabled = disabled;
    r.child(spec, [&](Region& c2) { progress_bar(c, c2); });
  });
  std::vector<RectShape> rects;
  for (const auto& s : shapes_of<RectShape>(out)) rects.push_back(s.shape);
  return rects;
}

TEST(ProgressConfig, HashesTheIdAndClampsTheFraction) {
  EXPECT_EQ(ProgressConfig("job", 0.5f).id, Id::from_text("job").value());
  EXPECT_NE(ProgressConfig("job", 0.5f).id, ProgressConfig("download", 0.5f).id);
  // Finite values are clamped to 0 to 1, but infinity becomes 0 like NaN, not 1.
  const std::pair<float, float> cases[] = {{-0.2f, 0.0f}, {1.7f, 1.0f}, {NAN, 0.0f}, {INFINITY, 0.0f}, {0.25f, 0.25f}};
  for (auto [in, want] : cases) EXPECT_EQ(ProgressConfig("p", in).fraction, want) << in;
}

TEST(ProgressBar, ZeroIsTheTrackAloneAndASmallFractionIsACircle) {
  Harness h;
  EXPECT_EQ(bar_rects(h, ProgressConfig("a", 0.0f)).size(), 1u);
  // A new id, so that the bar stands at its fraction at once and does not glide there from the one
  // before. One per cent of 300 is 3 points, less than the bar's height of 6, so the fill is
  // widened to a 6 by 6 circle.
  const auto rects = bar_rects(h, ProgressConfig("b", 0.01f));
  ASSERT_EQ(rects.size(), 3u);  // track, glow, fill
  EXPECT_FLOAT_EQ(rects[2].rect.width(), 6.0f);
  EXPECT_FLOAT_EQ(rects[2].rect.height(), 6.0f);
  EXPECT_EQ(rects[2].radius, CornerRadius::same(3));
  EXPECT_EQ(rects[1].fill, fade_color(dark_theme().accent, 0.18f));
  ProgressConfig thin("c", 0.5f);
  thin.height = 4;
  EXPECT_EQ(bar_rects(h, thin).size(), 2u);  // no glow
}

TEST(ProgressBar, AStillBusyBandWhenMotionIsReducedOrTheRegionDisabled) {
  ProgressConfig c("busy", 0.0f);
  c.busy = 1;
  c.show_percent = 1;
  // Either condition alone must stop the motion. The band then rests in the middle, from 0.35 *
  // 300 = 105 to 0.65 * 300 = 195.
  for (auto [reduced, disabled] : {std::pair{true, false}, std::pair{false, true}}) {
    Harness h;
    const auto rects = bar_rects(h, c, reduced, disabled);
    ASSERT_EQ(rects.size(), 3u);
    const Rect track = rects[0].rect;
    EXPECT_NEAR(rects[2].rect.left() - track.left(), 0.35f * 300, 1e-3);
    EXPECT_NEAR(rects[2].rect.right() - track.left(), 0.65f * 300, 1e-3);
  }
  // The config still asks for a percentage, but a busy bar has no known fraction to show.
  Harness h;
  const auto out = h.run_panel([&](Region& r) { progress_bar(c, r); });
  EXPECT_TRUE(painted_texts(out).empty());  // no percentage while busy
}

TEST(ProgressBar, DetailReplacesThePercent) {
  Harness h;
  ProgressConfig c("p", 0.426f);
  c.show_percent = 1;
  c.label = "Separating";
  auto out = h.run_panel([&](Region& r) { progress_bar(c, r); });
  // 42.6 is rounded to 43, not cut off. The list follows paint order, with the figure before the
  // label.
  EXPECT_EQ(painted_texts(out), (std::vector<std::string>{"43%", "Separating"}));
  // show_percent stays on, so the detail has to win over it.
  c.detail = "2/5";
  out = h.run_panel([&](Region& r) { progress_bar(c, r); });
  EXPECT_EQ(painted_texts(out), (std::vector<std::string>{"2/5", "Separating"}));
}

TEST(ProgressBar, AJumpGlidesLinearlyWithTheSheenOnlyWhileMoving) {
  HarnessSpec spec;
  spec.frame_dt = 0.035;
  Harness h(spec);
  // The first draw sets the starting point of the glide; without it the bar would begin at 0.6 and
  // not move.
  bar_rects(h, ProgressConfig("g", 0.2f));
  std::vector<float> widths;
  std::vector<std::size_t> counts;
  for (int i = 0; i < 6; ++i) {
    // The first pass with the new target only starts the clock, so the width is still 60. Each
    // later one covers a quarter of the way, 0.035 of 0.14 s or 30 points, and the fifth arrives
    // at 180.
    const auto rects = bar_rects(h, ProgressConfig("g", 0.6f));
    widths.push_back(rects[2].rect.width());
    counts.push_back(rects.size());
  }
  // 0.035 s steps of a 0.14 s linear glide from 60 to 180 px.
  EXPECT_NEAR(widths[0], 60.0f, 0.5f);
  EXPECT_NEAR(widths[1], 90.0f, 0.5f);
  EXPECT_NEAR(widths[2], 120.0f, 0.5f);
  EXPECT_NEAR(widths[3], 150.0f, 0.5f);
  EXPECT_NEAR(widths[4], 180.0f, 0.5f);
  EXPECT_EQ(counts[1], 5u);  // track, glow, fill, sheen band, head
  EXPECT_EQ(counts[5], 3u);
}

TEST(Card, RestingHoveredAndSelectedColours) {
  const Theme t = dark_theme();
  const CardColors rest = card_colors(t, false, false, false, 0.0f);
  EXPECT_EQ(rest.fill, t.surface);
  EXPECT_EQ(rest.border.a, 0);
  const CardColors half = card_colors(t, false, false, false, 0.5f);
  // Half way into the hover the border colour holds 0.225 of the accent and is then faded by half.
  // All four channels are halved, alpha included, each rounded by itself: 255 becomes 128.
  const Color32 b = mix_colors(t.border, t.accent, 0.225f);
  auto halfc = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::round(v * 0.5f)); };
  EXPECT_EQ(half.border, (Color32{halfc(b.r), halfc(b.g), halfc(b.b), halfc(b.a)}));
  // A selected card has its border at full strength even with the hover level at 0.
  EXPECT_EQ(card_colors(t, false, false, true, 0.0f).border, mix_colors(t.border, t.accent, 0.78f));
  EXPECT_EQ(card_margin(t, card_loose), (Margin{22, 22, 18, 18}));
  Theme compact = t;
  compact.comfortable_density = false;
  EXPECT_EQ(card_margin(compact, card_tight), (Margin{10, 10, 8, 8}));
}

TEST(Card, SelectedGlowAndHoverStartingAPassLater) {
  Harness h;
  Response resp;
  int result = 0;
  auto ui = [&](Region& r) {
    apply_appearance(ThemeSetting::make(true, false, 2, 0), r);
    // The body returns a value, so show_card gives back both the response and that value. With a
    // body that returns nothing, as in the second half, it gives the response alone.
    auto [cr, v] = show_card(r, {.title = "Stem", .interactive = true, .selected = true},
                             [](Region& c) {
                               c.allocate_exact_size({100, 40}, Sense::hover());
                               return 7;
                             });
    resp = cr;
    result = v;
  };
  auto out = h.run_panel(ui);
  EXPECT_EQ(result, 7);
  // The content is 100 wide and the margins add 16 on each side.
  EXPECT_FLOAT_EQ(resp.rect.width(), 100 + 32);
  bool glow = false;
  for (const auto& s : shapes_of<RectShape>(out)) {
    // The glow has no id of its own, so it is known by its outside stroke of 2.5 on the card's
    // rectangle grown by 1.5.
    glow |= s.shape.stroke.width == 2.5f && s.shape.stroke_kind == StrokeKind::Outside && s.shape.rect == resp.rect.expand(1.5f);
  }
  EXPECT_TRUE(glow);
  // Hover: the level rises only from the pass after the pointer came in.
  Harness g;
  auto plain = [&](Region& r) {
    apply_appearance(ThemeSetting::make(true, false, 2, 0), r);
    resp = show_card(r, {.title = "Plain", .interactive = true},
                     [](Region& c) { c.allocate_exact_size({100, 40}, Sense::hover()); });
  };
  g.run_panel(plain);
  g.move_pointer(resp.rect.center());
  auto first = g.run_panel(plain);
  // Finds the border by its stroke width of 1. It returns -1 when there is none, so the 0 expected
  // below means a border that is present but fully transparent.
  auto border_alpha = [](const FrameOutput& o) {
    for (const auto& s : shapes_of<RectShape>(o)) {
      if (s.shape.stroke.width == 1.0f) return int(s.shape.stroke.color.a);
    }
    return -1;
  };
  EXPECT_EQ(border_alpha(first), 0);
  // The pass that first sees the pointer paints the old look, so it must ask for another or the
  // hover would wait for the next input.
  EXPECT_TRUE(first.repaint_now);
  g.run_panel(plain);  // the transition starts here
  EXPECT_GT(border_alpha(g.run_panel(plain)), 0);
}

}  // namespace
}  // namespace tessel
