/*
 * Checks the toggle row, the chip and the segmented control by running them in a Harness and
 * reading back sizes, colours and state. The value or selection lives in the test and is handed to
 * the widget each pass, so a change made in one pass is the input of the next. Clicks and keys are
 * queued between passes, after a first pass has supplied the rectangle or id to aim at.
 */
#include <gtest/gtest.h>

#include "kit/tessel/components/chip.hpp"
#include "kit/tessel/components/segmented_control.hpp"
#include "kit/tessel/components/toggle_row.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/focus_queries.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

using mln::test::shapes_of;

constexpr ThemeSetting dark = ThemeSetting::make(true, false, 2, 0);

TEST(ToggleRow, WidthsAndAKeyboardFlipThatHappensOnce) {
  Harness h;
  bool v = false;
  std::vector<float> widths;
  h.run_panel([&](Region& r) {
    // With the last field 0 the label adds no width, so this row is as wide as the one with an
    // empty label: 38 px for both.
    widths.push_back(toggle_row({"Follow playhead", &v, ControlSize::Auto, 0}, r).rect.width());
    widths.push_back(toggle_row({"", &v, ControlSize::Auto, 1}, r).rect.width());
    widths.push_back(toggle_row({"Loop", &v, ControlSize::Small, 1}, r).rect.width());
    // Both rows are labelled "Loop" and would get the same id, which the harness treats as a
    // failure; the scope keeps them apart.
    const IdScope large(r, "large");  // a second "Loop" in the same region
    EXPECT_FLOAT_EQ(toggle_row({"Loop", &v, ControlSize::Large, 1}, r).rect.height(), 34.0f);
  });
  EXPECT_FLOAT_EQ(widths[0], 38.0f);
  EXPECT_FLOAT_EQ(widths[1], 38.0f);
  EXPECT_GT(widths[2], 49.0f);

  Harness k;
  Response resp;
  int changes = 0, space_left = -1;
  auto ui = [&](Region& r) {
    apply_appearance(dark, r);
    resp = toggle_row({"Metronome", &v, ControlSize::Auto, 1}, r);
    // Added up over all passes, so a change reported twice shows as 2 even if the value looks
    // right in between.
    changes += resp.changed ? 1 : 0;
    space_left = r.ctx().input().count_presses({}, Key::Space);
  };
  k.run_panel(ui);
  request_widget_focus(k.ctx(), resp.id);
  k.run_panel(ui);
  k.press_key(Key::Space);
  k.run_panel(ui);
  EXPECT_TRUE(v);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(space_left, 0);
  // A pass without new input: if the press were handled again, the value would flip back to false.
  k.run_panel(ui);
  EXPECT_TRUE(v);
}

TEST(Chip, RemoveIsNotAChipClickAndDisplayOnlyNeverAnimates) {
  Harness h;
  ChipResponse cr;
  const ChipConfig removable{.label = "Editing", .remove_label = "Remove", .removable = 1};
  auto ui = [&](Region& r) { cr = show_chip(removable, r); };
  h.run_panel(ui);
  // Aims at the remove button, 12 px in from the chip's right edge at half its height.
  const Vec2 remove{cr.response.rect.right() - 12, cr.response.rect.center().y};
  h.run_panel(ui);
  h.click(remove);
  h.run_panel(ui);
  EXPECT_TRUE(cr.removed);
  EXPECT_FALSE(cr.response.clicked());
  // A point near the chip's top left corner, well away from the remove button, so this click
  // belongs to the chip itself.
  h.click(cr.response.rect.min + Vec2{12, 6});
  h.run_panel(ui);
  EXPECT_FALSE(cr.removed);
  EXPECT_TRUE(cr.response.clicked());

  Harness d;
  const ChipConfig shown{.label = "Tag", .display_only = 1};
  auto show = [&](Region& r) {
    apply_appearance(dark, r);
    cr = show_chip(shown, r);
  };
  d.run_panel(show);
  d.move_pointer(cr.response.rect.center());
  const Theme t = dark_theme();
  // The resting fill, a 0.3 mix of the surface and hover colours. Four passes under the pointer
  // must leave it unchanged, so a hover fade that starts slowly is caught too.
  const Color32 rest = mix_colors(t.surface, t.hover, 0.3f);
  for (int i = 0; i < 4; ++i) {
    const auto out = d.run_panel(show);
    EXPECT_EQ(shapes_of<RectShape>(out)[0].shape.fill, rest);
  }
}

// One segmented control with its state. Fill in the options and config before run(); the selection
// carries over from pass to pass, and out and resp describe the latest one.
struct Segments {
  Harness h;
  std::uint32_t selection = 0;
  std::vector<SegmentOption> options;
  SegmentedConfig config;
  Response resp;
  FrameOutput out;
  bool disabled = false;

  void run() {
    out = h.run_panel([&](Region& r) {
      apply_appearance(dark, r);
      ChildSpec spec;
      spec.disabled = disabled;
      r.child(spec, [&](Region& c) { resp = segmented_control(config, c, selection, options); });
    });
  }
};

TEST(Segmented, WidthsFollowTheNaturalWidths) {
  for (float want : {600.0f, 120.0f}) {
    Segments s;
    s.options = {{"A"}, {"A much longer label"}};
    s.config.width = want;
    s.run();
    const auto rects = shapes_of<RectShape>(s.out);
    EXPECT_FLOAT_EQ(s.resp.rect.width(), want);
    // The natural widths are label + 22; the room (width - 4) is shared in that ratio.
    Harness m;
    // A separate harness measures the labels at the control's 12.5 px font, so the expected split
    // does not come from the control's own layout.
    float a = 0, b = 0;
    m.run_panel([&](Region& r) {
      a = text_width(r.ctx(), "A", FontId::proportional(12.5f)) + 22;
      b = text_width(r.ctx(), "A much longer label", FontId::proportional(12.5f)) + 22;
    });
    const auto texts = shapes_of<TextShape>(s.out);
    ASSERT_EQ(texts.size(), 2u);
    // The control keeps 2 px free at each end. At 600 wide the segments share 596, and the first
    // one's centre lies at left + 2 + half its share.
    const float seg0 = a / (a + b) * (want - 4);
    const float c0 = s.resp.rect.left() + 2 + seg0 / 2;
    EXPECT_NEAR(texts[0].shape.pos.x + texts[0].shape.galley->size.x / 2, c0, 0.01f) << want;
  }
}

TEST(Segmented, ArrowsWrapSkipDisabledAndIdleInADisabledRegion) {
  Segments s;
  s.options = {{"One"}, {"Two", ICON_NONE, 0}, {"Three"}};
  s.run();
  // A segment's focus id is derived from the control's response id and the segment's index, so it
  // can be rebuilt here without asking the control.
  const Id segs = s.resp.id.with("segments");
  request_widget_focus(s.h.ctx(), segs.with("seg", 0));
  s.run();
  // Left from index 0 wraps to the last segment, and the Right that follows wraps from 2 back to
  // 0.
  s.h.press_key(Key::ArrowLeft);
  s.run();
  EXPECT_EQ(s.selection, 2u);
  EXPECT_TRUE(s.resp.changed);
  s.h.press_key(Key::ArrowRight);
  s.run();
  EXPECT_EQ(s.selection, 0u);
  s.h.press_key(Key::ArrowRight);
  s.run();
  EXPECT_EQ(s.selection, 2u);  // "Two" is skipped
  // The disabled, unselected segment: text colour at 45 %.
  const auto texts = shapes_of<TextShape>(s.out);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1].shape.color, dark_theme().text.gamma_multiply(0.45f));
  // Right from index 2 would wrap to 0 if the keys still worked, so an unchanged 2 proves that the
  // disabled region ignores them.
  s.disabled = true;
  s.h.press_key(Key::ArrowRight);
  s.run();
  EXPECT_EQ(s.selection, 2u);
}

TEST(Segmented, APointerClickWithoutFocusOnClickLeavesNoRing) {
  Segments s;
  s.options = {{"Light"}, {"Dark"}, {"System"}};
  s.config.focus_on_click = 0;
  s.run();
  const Id segs = s.resp.id.with("segments");
  // With three segments, the middle of the control falls inside the second one.
  const Vec2 second{s.resp.rect.center().x, s.resp.rect.center().y};
  s.h.click(second);
  s.run();
  EXPECT_EQ(s.selection, 1u);
  // Two more passes after the selection has changed, so focus or a ring that arrives late would
  // also be seen.
  s.run();
  s.run();
  EXPECT_FALSE(s.h.ctx().has_focus(segs.with("seg", 1)));
  for (const auto& r : shapes_of<RectShape>(s.out)) EXPECT_NE(r.shape.stroke.width, 1.5f);
}

}  // namespace
}  // namespace tessel
