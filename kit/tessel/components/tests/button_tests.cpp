/*
 * Checks buttons and tool buttons in two ways: sizing functions called directly with numbers, and
 * whole passes run in a Harness whose painted shapes, rectangles and leftover key presses are read
 * back. The harness keeps state between passes, so a test of a press, hover or focus first shows
 * the widget to learn its rectangle or id, then queues the input and runs further passes. Expected
 * label positions are built from the measured text, so they hold for whatever width the font
 * gives. The later tests cover identity: a button must stay itself while its neighbours come and
 * go, and two buttons must not share an id.
 */
#include <gtest/gtest.h>

#include "kit/tessel/components/button.hpp"
#include "kit/tessel/primitives/text.hpp"
#include "kit/tessel/theme/colors.hpp"
#include "kit/tessel/ui/focus_queries.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

using mln::test::shapes_of;

// The third argument selects the appearance, 2 for dark and 1 for light; density is comfortable
// unless a caller says otherwise.
ThemeSetting setting(bool dark, bool comfortable = true) {
  return ThemeSetting::make(comfortable, false, dark ? 2 : 1, 0);
}

// The paint output and the response of the same pass, so that shapes can be compared with the
// rectangle they belong to.
struct ButtonFrame {
  FrameOutput out;
  Response resp;
};

// Runs one pass. Calling it again with the same harness continues that harness's state, which the
// pressed-shade test relies on. A width above 0 confines the button to a child region of that
// width and 100 px of height; 0 leaves the child's room at its default.
ButtonFrame run_button(Harness& h, const ButtonConfig& c, bool dark = true, bool disabled = false, float width = 0) {
  ButtonFrame f;
  f.out = h.run_panel([&](Region& r) {
    apply_appearance(setting(dark), r);
    ChildSpec spec;
    spec.disabled = disabled;
    // Anchored at the cursor, so the narrowed child starts where the panel would have placed its
    // next widget.
    if (width > 0) spec.max_rect = Rect::from_min_size(r.cursor(), {width, 100});
    r.child(spec, [&](Region& c2) { f.resp = show_button(c2, c); });
  });
  return f;
}

TEST(ButtonMetrics, IconSlotsPaddingAndWidths) {
  Harness h;
  h.run_panel([&](Region& r) {
    // Icon-only Medium: max(min width, 16 + 12 + 12, height).
    EXPECT_FLOAT_EQ(button_content_metrics(r, false, false, true, false, 0, 0, 16, 12, 0, 28, false, false).width, 40.0f);
    // A 30 px label with a leading 16 px icon: the icon's slot is 22.5, the content 22.5 + 30 =
    // 52.5, and the icon side gets 10 px of padding instead of 12, so the width is 10 + 52.5 + 12
    // = 74.5.
    const ButtonMetrics m = button_content_metrics(r, true, false, true, false, 30, 0, 16, 12, 0, 28, false, false);
    EXPECT_FLOAT_EQ(m.leading_slot, 22.5f);
    EXPECT_FLOAT_EQ(m.content_width, 52.5f);
    EXPECT_FLOAT_EQ(m.left_padding, 10.0f);
    EXPECT_FLOAT_EQ(m.right_padding, 12.0f);
    EXPECT_FLOAT_EQ(m.width, 74.5f);
    // With the icon trailing, the 10 px padding moves to the right side and the left returns to
    // 12.
    const ButtonMetrics t = button_content_metrics(r, true, false, false, true, 30, 0, 16, 12, 0, 28, false, false);
    EXPECT_FLOAT_EQ(t.right_padding, 10.0f);
    EXPECT_FLOAT_EQ(t.left_padding, 12.0f);
    // A NaN minimum width must not spread into the result: the width is that of the bare label, 30
    // + 12 + 12 = 54.
    EXPECT_FLOAT_EQ(button_content_metrics(r, true, false, false, false, 30, 0, 16, 12, std::nanf(""), 28, false, false).width, 54.0f);
  });
  // Taken from the unmodified dark theme, where Auto is 28 px high; the copy below turns
  // comfortable density off, which brings Auto down to 24.
  const ControlMetrics compact = control_metrics(dark_theme(), ControlSize::Auto);
  Theme t = dark_theme();
  t.comfortable_density = false;
  const ControlMetrics c = control_metrics(t, ControlSize::Auto);
  EXPECT_EQ(c.height, 24.0f);
  EXPECT_EQ(c.padding, 9.0f);
  EXPECT_EQ(c.text_size, 12.0f);
  EXPECT_EQ(c.icon_size, 14.5f);
  EXPECT_EQ(compact.height, 28.0f);
  // The Medium size is asked of the theme with comfortable density off, yet its icon equals that
  // of Auto in the unmodified theme.
  EXPECT_EQ(compact.icon_size, control_metrics(t, ControlSize::Medium).icon_size);
}

TEST(Button, IconOnlyMediumIsFortyByTwentyEight) {
  Harness h;
  // The rendered counterpart of the 16 + 12 + 12 = 40 metrics check: the response's rectangle must
  // agree with the computed width.
  const auto f = run_button(h, {.leading_icon = icon::Plus, .size = ControlSize::Medium});
  EXPECT_FLOAT_EQ(f.resp.rect.width(), 40.0f);
  EXPECT_FLOAT_EQ(f.resp.rect.height(), 28.0f);
}

TEST(Button, LeadingIconAndLabelStartTenIn) {
  Harness h;
  ButtonConfig c{.label = "Open", .leading_icon = icon::Folder, .size = ControlSize::Medium};
  const auto f = run_button(h, c);
  const auto texts = shapes_of<TextShape>(f.out);
  ASSERT_EQ(texts.size(), 1u);
  // Read from the laid-out text, so the expectations below depend on the icon slot and padding and
  // not on the font.
  const float label_w = texts[0].shape.galley->size.x;
  // 22.5 is the icon slot and 22 the two paddings, 10 on the icon side and 12 on the other.
  EXPECT_FLOAT_EQ(f.resp.rect.width(), label_w + 22.5f + 22.0f);
  EXPECT_FLOAT_EQ(texts[0].shape.pos.x - f.resp.rect.left(), 10.0f + 22.5f);
}

TEST(Button, AFillWidthLabelIsCutAtItsRoomNeverEllipsized) {
  Harness h;
  const std::string label = "Export the whole bass stem as a WAV file";
  // With fill_width the button takes the 120 px of its region, too little for this label beside
  // its shortcut, so the label has to be cut.
  ButtonConfig c{.label = label, .shortcut = KeyboardShortcut{{.ctrl = true}, Key::E}, .fill_width = true};
  const auto f = run_button(h, c, true, false, 120);
  EXPECT_FLOAT_EQ(f.resp.rect.width(), 120.0f);
  const auto texts = shapes_of<TextShape>(f.out);
  ASSERT_EQ(texts.size(), 2u);
  // The laid-out text is still the whole label, which shows that the cut comes from the clip
  // rectangle and that no text was replaced by an ellipsis.
  EXPECT_EQ(texts[0].shape.galley->text, label);
  EXPECT_EQ(texts[1].shape.galley->text, "Ctrl+E");
  const float shortcut_w = texts[1].shape.galley->size.x;
  // Content hugs the left; the label is clipped at R = right - (P + shortcut slot).
  EXPECT_FLOAT_EQ(texts[0].shape.pos.x, f.resp.rect.left() + 12.0f);
  // The shortcut slot is the shortcut's own width plus a 12 px gap, and another 12 px is the right
  // padding. A shortcut 40 px wide would end the label 64 px short of the right edge.
  EXPECT_FLOAT_EQ(texts[0].clip.right(), f.resp.rect.right() - (12.0f + shortcut_w + 12.0f));
  EXPECT_FLOAT_EQ(texts[1].shape.pos.x + shortcut_w, f.resp.rect.right() - 12.0f);
}

TEST(Button, DisabledPrimaryHasNoShadowAndAMutedLabel) {
  Harness h;
  // The last two arguments are dark and disabled.
  const auto f = run_button(h, {.label = "Save", .variant = ButtonVariant::Primary}, true, true);
  EXPECT_TRUE(shapes_of<ShadowShape>(f.out).empty());
  EXPECT_TRUE(shapes_of<LineSegmentShape>(f.out).empty());  // no top highlight
  const auto texts = shapes_of<TextShape>(f.out);
  ASSERT_EQ(texts.size(), 1u);
  // The UI layer dims a disabled region's painting on top of the kit's colours.
  EXPECT_EQ(texts[0].shape.color, dark_theme().text_muted.gamma_multiply(0.5f));
  // The same button enabled does paint its one shadow, so the empty result above is due to the
  // disabled state and not to the variant.
  const auto enabled = run_button(h, {.label = "Save", .variant = ButtonVariant::Primary});
  EXPECT_EQ(shapes_of<ShadowShape>(enabled.out).size(), 1u);
}

TEST(Button, DangerFillsAndPressedShade) {
  for (bool dark : {true, false}) {
    Harness h;
    const auto f = run_button(h, {.label = "Delete", .variant = ButtonVariant::Danger}, dark);
    const auto rects = shapes_of<RectShape>(f.out);
    ASSERT_FALSE(rects.empty());
    // The first rectangle painted is the button's fill; the danger red differs between dark and
    // light while the label stays white.
    EXPECT_EQ(rects[0].shape.fill, dark ? Color32::hex(0xC42622) : Color32::hex(0xB91C1C));
    EXPECT_EQ(shapes_of<TextShape>(f.out)[0].shape.color, Color32::white());
  }
  for (bool dark : {true, false}) {
    Harness h;
    const ButtonConfig c{.label = "Hold"};
    const auto first = run_button(h, c, dark);
    h.press_pointer(first.resp.rect.center());
    // The first pass takes in the press and the second is the one compared, both with the pointer
    // held down on the button.
    run_button(h, c, dark);
    const auto held = run_button(h, c, dark);
    const Theme t = dark ? dark_theme() : light_theme();
    // The config names no variant, and the expected colour starts from Secondary. A held button
    // shows its hover fill shaded by 0.08, with the direction chosen by the dark flag.
    const Color32 want = shade_color(button_colors(t, ButtonVariant::Secondary, false).hover_fill, dark, 0.08f);
    EXPECT_EQ(shapes_of<RectShape>(held.out)[0].shape.fill, want) << dark;
  }
}

TEST(Button, GhostAtRestPaintsNothingBehindItsContent) {
  Harness h;
  // The harness has had no pointer input, so this is the resting state.
  const auto f = run_button(h, {.label = "Quiet", .variant = ButtonVariant::Ghost});
  EXPECT_TRUE(shapes_of<RectShape>(f.out).empty());
  EXPECT_TRUE(shapes_of<ShadowShape>(f.out).empty());
}

// Frame 1 shows the widget, frame 2 gives it keyboard focus, frame 3 has
// Space and Enter pressed; returns whether it was clicked and the presses left.
template <class Show>
std::tuple<bool, int, int> activate_with_space(Show show) {
  Harness h;
  Response resp;
  // Starting at -1 keeps a count that was never taken from passing for the 0 that means a
  // swallowed press.
  int space_left = -1, enter_left = -1;
  auto ui = [&](Region& r) {
    resp = show(r);
    // Counted after the widget has run in the same pass, so this is what it leaves for code that
    // comes later.
    space_left = r.ctx().input().count_presses({}, Key::Space);
    enter_left = r.ctx().input().count_presses({}, Key::Enter);
  };
  h.run_panel(ui);
  // The id is known only once the widget has been shown, hence the pass before this request.
  request_widget_focus(h.ctx(), resp.id);
  h.run_panel(ui);
  h.press_key(Key::Space);
  h.press_key(Key::Enter);
  h.run_panel(ui);
  return {resp.clicked(), space_left, enter_left};
}

TEST(Button, SpaceOnAFocusedButtonClicksAndIsSwallowedButNotByAToolButton) {
  // The ordinary button takes both keys out of the input, so a shortcut on Space or Enter handled
  // after it would not fire as well.
  auto [clicked, space, enter] = activate_with_space([](Region& r) { return show_button(r, {.label = "Go"}); });
  EXPECT_TRUE(clicked);
  EXPECT_EQ(space, 0);
  EXPECT_EQ(enter, 0);
  auto [tclicked, tspace, tenter] =
      activate_with_space([](Region& r) { return show_tool_button(r, {.tooltip = "Close", .icon = icon::Close}); });
  EXPECT_TRUE(tclicked);
  // The tool button is clicked too but leaves both presses in the input, where later code in the
  // pass still finds them.
  EXPECT_EQ(tspace, 1);
  EXPECT_EQ(tenter, 1);
}

TEST(Button, TheFocusRingIsDrawnOnlyWhileTheWindowHasFocus) {
  Harness h;
  Response resp;
  auto ui = [&](Region& r) {
    apply_appearance(setting(true), r);
    resp = show_button(r, {.label = "Go"});
  };
  h.run_panel(ui);
  request_widget_focus(h.ctx(), resp.id);
  h.run_panel(ui);
  // Recognises the ring by its 1.5 px stroke in the accent colour; a change to either in the
  // button has to be repeated here.
  auto ring = [&](const FrameOutput& out) {
    for (const auto& rs : shapes_of<RectShape>(out)) {
      if (rs.shape.stroke.width == 1.5f && rs.shape.stroke.color == dark_theme().accent) return true;
    }
    return false;
  };
  // The ring must be there first, or its absence without window focus would prove nothing.
  EXPECT_TRUE(ring(h.run_panel(ui)));
  h.set_window_focused(false);
  EXPECT_FALSE(ring(h.run_panel(ui)));
}

TEST(ToolButton, SizesRadiiAndBadge) {
  // Used for the expected metrics and colours; the rendered passes below install the dark
  // appearance themselves so that the two agree.
  const Theme t = dark_theme();
  EXPECT_EQ(tool_button_metrics(t, ToolButtonSize::Wide).size, (Vec2{30, 26}));
  EXPECT_EQ(tool_button_metrics(t, ToolButtonSize::Wide).radius, 6);
  EXPECT_EQ(tool_button_metrics(t, ToolButtonSize::Wide).icon_box, 15.5f);
  EXPECT_EQ(tool_button_metrics(t, ToolButtonSize::Large).size, (Vec2{34, 34}));
  EXPECT_EQ(tool_button_metrics(t, ToolButtonSize::Large).radius, 7);
  for (auto size : {ToolButtonSize::Auto, ToolButtonSize::Small, ToolButtonSize::Medium, ToolButtonSize::Wide,
                    ToolButtonSize::Large}) {
    Harness h;
    Response resp;
    const auto out = h.run_panel([&](Region& r) {
      apply_appearance(setting(true), r);
      resp = show_tool_button(r, {.icon = icon::Bell, .badge_tone = NoticeTone::Error, .size = size});
    });
    const auto circles = shapes_of<CircleShape>(out);
    // The badge is taken as the last circle painted, so nothing round may be drawn after it.
    ASSERT_GE(circles.size(), 2u);
    const CircleShape& badge = circles.back().shape;
    EXPECT_EQ(badge.fill, t.danger);
    const float box = tool_button_metrics(t, size).icon_box;
    // The badge sits on the icon box's top right corner, shifted half a pixel right and down. For
    // Wide, with a 15.5 box, that is 8.25 right of the button's centre and 7.25 above it.
    EXPECT_FLOAT_EQ(badge.center.x, resp.rect.center().x + box / 2 + 0.5f);
    EXPECT_FLOAT_EQ(badge.center.y, resp.rect.center().y - box / 2 + 0.5f);
    // The same rule measured from the edges: the Small icon box ends 5 px inside the right and top
    // edges, and the half-pixel shift makes that 4.5 and 5.5.
    if (size == ToolButtonSize::Small) {
      EXPECT_FLOAT_EQ(resp.rect.right() - badge.center.x, 4.5f);
      EXPECT_FLOAT_EQ(badge.center.y - resp.rect.top(), 5.5f);
    }
  }
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

// Three buttons in a row; the second shows only sometimes, its room kept
// (`keep_room`) or the third in a fixed cell of its own, so the third stays
// under the pointer either way.
struct ThreeButtons {
  Harness h;
  bool second = true;
  bool fixed_cells = false;
  Response third;
  Rect third_rect;

  // Runs one pass in either layout and keeps the third button's response, which the test reads
  // between inputs.
  void frame() {
    h.run_panel([&](Region& panel) {
      if (fixed_cells) {
        const char* labels[] = {"One", "Two", "Three"};
        for (int i = 0; i < 3; ++i) {
          // Skipping leaves the index alone, so the third cell stays at x = 20 + 200 = 220 whether
          // or not the second button is shown.
          if (i == 1 && !second) continue;
          ChildSpec cell;
          cell.max_rect = Rect::from_min_size({20.0f + 100.0f * static_cast<float>(i), 20.0f}, {90, 30});
          panel.child(cell, [&](Region& c) {
            const Response r = show_button(c, {.label = labels[i], .min_width = 80});
            if (i == 2) third = r;
          });
        }
        return;
      }
      panel.horizontal([&](Region& row) {
        show_button(row, {.label = "One", .min_width = 80});
        if (second) {
          show_button(row, {.label = "Two", .min_width = 80});
        } else {
          // Stands in for the 80 px button and the gap that follows it; without the spacing the
          // third button would slide left from under the pointer.
          row.add_space(80.0f + row.spacing().x);
        }
        third = show_button(row, {.label = "Three", .min_width = 80});
      });
    });
    third_rect = third.rect;
  }
};

TEST(ButtonIds, HidingOneOfThreeButtonsKeepsTheThirdsHoverPressAndFocus) {
  for (bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "fixed cells" : "one row");
    ThreeButtons t;
    t.fixed_cells = fixed;
    t.frame();
    // Fixed once from the first pass, so the pointer does not follow the button if a later pass
    // moves it.
    const Vec2 at = t.third_rect.center();
    t.h.move_pointer(at);
    t.frame();
    t.frame();
    ASSERT_TRUE(t.third.hovered);
    t.h.press_pointer(at);
    t.frame();
    ASSERT_TRUE(t.third.is_pointer_button_down_on);

    // The second button disappears while the third is held down. If the third's id depended on how
    // many widgets came before it, the press would be lost here.
    t.second = false;
    t.frame();
    EXPECT_EQ(t.third_rect.center(), at);
    EXPECT_TRUE(t.third.hovered);
    EXPECT_TRUE(t.third.is_pointer_button_down_on);
    t.h.release_pointer(at);
    t.frame();
    // The click counts only if press and release reached the same id, one with three buttons shown
    // and the other with two.
    EXPECT_TRUE(t.third.clicked());

    t.second = true;
    t.frame();
    // Focus came with the click and has to survive the second button's return as well.
    EXPECT_TRUE(t.third.has_focus);
    EXPECT_TRUE(t.third.hovered);
  }
}

TEST(ButtonIds, TwoButtonsWithOneLabelClashUnlessScopedOrGivenAnId) {
  enum class Apart { No, Scopes, ExplicitId };
  for (Apart apart : {Apart::No, Apart::Scopes, Apart::ExplicitId}) {
    SCOPED_TRACE(static_cast<int>(apart));
    // With the failure switched off, clashes are listed in the output and can be counted instead
    // of ending the pass.
    Harness h(HarnessSpec{.fail_on_id_clash = false});
    const FrameOutput out = h.run_panel([&](Region& panel) {
      for (std::uint64_t row = 0; row < 2; ++row) {
        if (apart == Apart::Scopes) {
          // The scope lasts until the end of this block, so each row's button gets an id built
          // from its own row number.
          IdScope scope(panel, row);
          show_button(panel, {.label = "OK"});
        } else {
          // A default Id() stands for no id given, which leaves both rows with the same one and
          // yields a single clash for the pair.
          show_button(panel, {.label = "OK", .id = apart == Apart::ExplicitId ? panel.make_id(row) : Id()});
        }
      }
    });
    EXPECT_EQ(out.id_clashes.size(), apart == Apart::No ? 1u : 0u);
  }
  // A harness with default settings throws on a clash, so the other tests also fail if two of
  // their widgets share an id.
  Harness strict;
  EXPECT_THROW(strict.run_panel([&](Region& panel) {
    show_button(panel, {.label = "OK"});
    show_button(panel, {.label = "OK"});
  }),
               std::logic_error);
}

}  // namespace
}  // namespace tessel
