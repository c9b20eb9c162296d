/*
 * Checks the kit's core behaviour by running whole frames in a Harness: ids, typed memory, clicks,
 * multi-pass frames, areas, paint order, text layout, focus and popups. Input is queued between
 * runs and takes effect in the next one, and results are read from variables that the UI callback
 * captures or from the run's output. Many tests run a frame or two before sending input, since hit
 * testing relies on widgets and layers laid out earlier.
 */
#include <gtest/gtest.h>

#include "kit/tessel/ui/harness.hpp"

namespace tessel {
namespace {

TEST(Ids, ChildIdsDependOnParentAndEverySaltByte) {
  const Id a = Id::from_text("button-a");
  const Id b = Id::from_text("button-b");
  EXPECT_NE(a.with("hover"), b.with("hover"));
  EXPECT_NE(a.with("hover"), a.with("hovex"));
  EXPECT_NE(a.with("seg", 1), a.with("seg", 2));
  // A number and its text form must give different children, so an index cannot collide with a
  // label spelling the same digits.
  EXPECT_NE(a.with(std::uint64_t{1}), a.with("1"));
  EXPECT_EQ(a.with("hover"), Id::from_text("button-a").with("hover"));
  // Zero is a valid raw value, so null has to be something other than a zero id.
  EXPECT_FALSE(Id::from_raw(0).is_null());
}

TEST(Memory, AReadWithAnotherTypeFindsNothing) {
  Memory m;
  const Id id = Id::from_text("k");
  m.insert_temp<float>(id, 2.5f);
  EXPECT_EQ(m.get_temp<float>(id), 2.5f);
  EXPECT_FALSE(m.get_temp<double>(id).has_value());
  EXPECT_FALSE(m.get_temp<bool>(id).has_value());
  // The reads with other types did not disturb the stored float, so there is still something to
  // remove. The second removal reports false.
  EXPECT_TRUE(m.remove<float>(id));
  EXPECT_FALSE(m.get_temp<float>(id).has_value());
  EXPECT_FALSE(m.remove<float>(id));
}

TEST(Harness, ClickOnAllocatedWidgetIsReported) {
  Harness h;
  bool clicked = false;
  auto ui = [&](Region& r) {
    auto [rect, resp] = r.allocate_exact_size({100, 30}, r.make_id("target"), Sense::clicks());
    clicked = resp.clicked();
  };
  h.run_panel(ui);  // first frame: the panel has no last-frame layers yet
  h.click({20, 10});
  h.run_panel(ui);
  EXPECT_TRUE(clicked);
  // The click belongs to a single frame; without new input the next one must not report it again.
  h.run_panel(ui);
  EXPECT_FALSE(clicked);
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

TEST(Passes, ADiscardRunsAnotherPassOnlyWithinTheBudget) {
  Harness one;  // a real window's budget: one pass
  // Both flags start as true, so the false results below also prove that the callback ran.
  bool will = true, another = true;
  auto out = one.run([&](Context& ctx) {
    ctx.request_discard("measure");
    will = ctx.will_discard();
    another = ctx.can_run_another_pass();
  });
  EXPECT_FALSE(will);
  EXPECT_FALSE(another);
  EXPECT_EQ(out.passes, 1);
  EXPECT_TRUE(out.repaint_now);  // the discard is made good by the next frame

  Harness two(HarnessSpec{.max_passes = 2});
  std::vector<int> passes;
  out = two.run([&](Context& ctx) {
    passes.push_back(ctx.pass_nr());
    // Asking only in pass 0 lets the second pass stand as the final one.
    if (ctx.pass_nr() == 0) ctx.request_discard("measure");
  });
  EXPECT_EQ(passes, (std::vector<int>{0, 1}));
  EXPECT_EQ(out.passes, 2);

  Harness injected;
  // The flag is forced from outside, which lets UI code that reacts to a discard be tested without
  // any request.
  injected.set_will_discard(true);
  injected.run([&](Context& ctx) { will = ctx.will_discard(); });
  EXPECT_TRUE(will);
}

// The measuring pass acts on the frame's input; the drawn pass after it
// must not act again (a toggle clicked within one frame would flip back).
TEST(Passes, TheFramesEventsActOnceHoweverManyPassesItRuns) {
  Harness h(HarnessSpec{.max_passes = 2});
  int clicks = 0;
  float wheel = 0.0f;
  std::vector<bool> held;
  Id first;
  auto ui = [&](Region& r) {
    Context& ctx = r.ctx();
    const Response button = r.allocate_exact_size({100, 30}, r.id().with("first"), Sense::clicks()).second;
    first = button.id;
    r.allocate_exact_size({100, 30}, r.id().with("second"), Sense::clicks());
    if (button.clicked()) ++clicks;
    wheel += ctx.input().wheel_delta().y;
    held.push_back(ctx.input().button_down(PointerButton::Primary));
    if (ctx.pass_nr() == 0) ctx.request_discard("measure");
  };
  h.run_panel(ui);

  h.click({20, 10});  // press and release within one frame
  h.push_event(WheelEvent{.delta = {0.0f, 2.0f}, .modifiers = {}});
  h.press_key(Key::Tab);
  // The warm-up run has also recorded button states, so they are cleared before the passes under
  // test.
  held.clear();
  EXPECT_EQ(h.run_panel(ui).passes, 2);
  // The callback adds up clicks and wheel movement in both passes, so 1 and 2.0 mean that only one
  // pass saw them. Acting twice would give a wheel sum of 4.0, and a second Tab would have moved
  // focus past the first button.
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(wheel, 2.0f);
  EXPECT_EQ(h.ctx().focused(), first) << "Tab moved focus one widget on";

  // A press alone: the drawn pass goes on with the button held.
  h.press_pointer({20, 10});
  held.clear();
  h.run_panel(ui);
  // Unlike the one-time events, the held state is visible in both passes. The release afterwards
  // completes the second click.
  EXPECT_EQ(held, (std::vector<bool>{true, true}));
  h.release_pointer({20, 10});
  h.run_panel(ui);
  EXPECT_EQ(clicks, 2);
}

TEST(Areas, ANewAreaIsHiddenForItsSizingFrameThenShownAtItsSize) {
  Harness h;
  AreaSpec spec;
  spec.id = Id::from_text("popup-like");
  spec.pos = {100, 100};
  AreaResult res;
  auto ui = [&](Context& ctx) {
    res = show_area(ctx, spec, [&](Region& r) {
      r.painter().rect_filled(r.allocate_exact_size({50, 20}, Sense::hover()).first, {}, Color32::white());
    });
  };
  // The first run only measures the content: its shapes are withheld and an immediate repaint is
  // requested. The second run knows the 50 by 20 size and places the area at its position.
  auto out = h.run(ui);
  EXPECT_TRUE(res.sizing_pass);
  EXPECT_TRUE(out.shapes.empty());
  EXPECT_TRUE(out.repaint_now);
  out = h.run(ui);
  EXPECT_FALSE(res.sizing_pass);
  EXPECT_EQ(res.rect, Rect::from_min_size({100, 100}, {50, 20}));
  ASSERT_EQ(out.shapes.size(), 1u);
}

TEST(Painter, SlotsKeepTheirPlaceInThePaintOrder) {
  Harness h;
  auto out = h.run_panel([&](Region& r) {
    const Painter& p = r.painter();
    p.rect_filled(Rect::from_min_size({0, 0}, {1, 1}), {}, Color32::white());
    // The slot reserves index 1 before the circle is painted. The line is drawn last in code but
    // fills that place, so the output order is rectangle, line, circle.
    const SlotId slot = p.add_slot();
    p.circle_filled({5, 5}, 2, Color32::white());
    p.at_slot(slot).line_segment({0, 0}, {3, 3}, {1, Color32::white()});
  });
  ASSERT_EQ(out.shapes.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<RectShape>(out.shapes[0].shape));
  EXPECT_TRUE(std::holds_alternative<LineSegmentShape>(out.shapes[1].shape));
  EXPECT_TRUE(std::holds_alternative<CircleShape>(out.shapes[2].shape));
}

TEST(Text, WrapsAtSpacesAndBetweenCjkCharacters) {
  Harness h;
  std::shared_ptr<const Galley> latin, cjk, astral;
  h.run([&](Context& ctx) {
    latin = ctx.layout({.text = "alpha beta gamma", .font = FontId::proportional(14), .wrap_width = 60});
    cjk = ctx.layout({.text = "一致する選択肢がありません", .font = FontId::proportional(14), .wrap_width = 40});
    astral = ctx.layout({.text = "a\U0001F600b", .font = FontId::proportional(14)});
  });
  ASSERT_GE(latin->rows.size(), 2u);
  for (const GalleyRow& row : latin->rows) {
    // Half a point of tolerance above the wrap width of 60 allows for rounding.
    EXPECT_LE(row.width, 60.5f);
    // No row starts inside a word.
    ASSERT_FALSE(row.glyphs.empty());
    const std::uint32_t at = row.glyphs.front().byte_offset;
    // The offset counts bytes in the galley's text, so a row is well placed when it begins the
    // text or directly follows a space.
    EXPECT_TRUE(at == 0 || latin->text[at - 1] == ' ') << at;
  }
  // The text has no spaces, so more than one row is possible only if breaks between its characters
  // are allowed.
  EXPECT_GE(cjk->rows.size(), 2u);
  ASSERT_EQ(astral->rows.size(), 1u);
  EXPECT_EQ(astral->rows[0].glyphs.size(), 2u);  // nothing above U+FFFF is drawn
}

TEST(Interaction, TabMovesFocusAndEscapeSurrendersIt) {
  Harness h;
  Id first, second;
  auto ui = [&](Region& r) {
    first = r.allocate_exact_size({40, 20}, r.make_id("first"), Sense::clicks()).second.id;
    second = r.allocate_exact_size({40, 20}, r.make_id("second"), Sense::clicks()).second.id;
  };
  h.run_panel(ui);
  // With nothing focused, Tab goes to the first widget laid out; the next Tab follows layout order
  // to the second.
  h.press_key(Key::Tab);
  h.run_panel(ui);
  EXPECT_EQ(h.ctx().focused(), first);
  EXPECT_TRUE(h.ctx().focused_by_keyboard());
  h.press_key(Key::Tab);
  h.run_panel(ui);
  EXPECT_EQ(h.ctx().focused(), second);
  h.press_key(Key::Escape);
  h.run_panel(ui);
  EXPECT_TRUE(h.ctx().focused().is_null());
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

TEST(Interaction, OfOverlappingWidgetsTheOnePaintedLastTakesTheClick) {
  Harness h;
  bool under = false, over = false;
  auto ui = [&](Region& r) {
    const Rect rect = Rect::from_min_size({10, 10}, {80, 30});
    under = r.interact(rect, r.make_id("under"), Sense::clicks()).clicked();
    // The upper widget covers x 15 to 85 and y 15 to 35, inside the lower one's 10 to 90 and 10 to
    // 40. The point (30,20) hits both, while (12,12) lies only in the lower one's border.
    over = r.interact(rect.shrink(5), r.make_id("over"), Sense::clicks()).clicked();
  };
  h.move_pointer({30, 20});
  // Two frames without a button press register both widgets under the resting pointer before the
  // click arrives.
  h.run_panel(ui);
  h.run_panel(ui);
  h.click({30, 20});
  h.run_panel(ui);
  EXPECT_TRUE(over);
  EXPECT_FALSE(under);
  h.click({12, 12});  // only the lower one is there
  h.run_panel(ui);
  EXPECT_TRUE(under);
  EXPECT_FALSE(over);
}

TEST(Popups, APressOutsideClosesThePopupUnlessItsExtentsHoldIt) {
  Harness h;
  const Id popup = Id::from_text("menu");
  auto ui = [&](Context& ctx) {
    show_popup(ctx, popup, Align2::left_top(), [](Region& r) { r.allocate_exact_size({100, 50}, Sense::hover()); });
    // Reported anew in each run, so a press in this rectangle counts as inside the popup although
    // it lies well away from it.
    ctx.extend_open_popup(Rect::from_min_size({300, 300}, {50, 50}));  // a nested menu's area
  };
  h.ctx().open_popup_at(popup, {10, 10});
  h.run(ui);
  h.run(ui);
  // The three clicks cover the cases in turn: (320,320) falls in the extra extent, (40,30) in the
  // popup's own 100 by 50 area opened at (10,10), and (500,500) in neither, which closes it.
  h.click({320, 320});
  h.run(ui);
  EXPECT_TRUE(h.ctx().is_popup_open(popup));
  h.click({40, 30});
  h.run(ui);
  EXPECT_TRUE(h.ctx().is_popup_open(popup));
  h.click({500, 500});
  h.run(ui);
  EXPECT_FALSE(h.ctx().is_popup_open(popup));
  // Extents of a popup that is not open are ignored.
  h.ctx().extend_open_popup(Rect::everything());
  EXPECT_FALSE(h.ctx().is_popup_open(popup));
}

}  // namespace
}  // namespace tessel
