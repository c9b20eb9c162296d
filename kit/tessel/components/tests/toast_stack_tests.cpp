/*
 * Drives toast stacks and callouts frame by frame through a Harness and checks the rects, texts,
 * shapes, access records and events that come out. Each `run` is one frame, and a key or click
 * queued on the harness is consumed by the next one. Tests that click therefore run a frame first,
 * read the area or frame rect from it and aim from its corners. `run_callout` and `text_rect` do
 * the same job for callouts, which are laid out inside a panel instead of in an area of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "kit/tessel/components/callout.hpp"
#include "kit/tessel/components/toast_stack.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "tests/support/kit_shapes.hpp"

namespace tessel {
namespace {

using mln::test::painted_texts;
using mln::test::shapes_of;

const Id stack_id = Id::from_text("mr-toast-stack");

ToastStack top_right() {
  ToastStack s;
  s.id = stack_id;
  return s;
}

// Dismissible unless told otherwise, the reverse of the default in Toast itself, so tests get a
// close button without asking.
Toast toast(std::uint64_t id, std::string message, bool dismissible = true) {
  Toast t;
  t.id = id;
  t.message = std::move(message);
  t.tone = NoticeTone::Success;
  t.dismissible = dismissible;
  return t;
}

TEST(ToastStack, EmptyListShowsNoAreaAndReturnsNoEvents) {
  Harness h;
  // Starts with one event so that an empty result proves the call's return value was assigned.
  std::vector<ToastEvent> events{{1, 1}};
  const FrameOutput out = h.run([&](Context& ctx) { events = show_toast_stack(ctx, top_right(), {}); });
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(out.shapes.empty());
  EXPECT_FALSE(h.ctx().area_rect(stack_id).has_value());
}

TEST(ToastStack, WidthFollowsTheWindowWithA160Floor) {
  EXPECT_EQ(toast_stack_width(Rect{{0, 0}, {150, 400}}, 328), 160.0f);
  EXPECT_EQ(toast_stack_width(Rect{{0, 0}, {1340, 860}}, 328), 328.0f);
  EXPECT_EQ(toast_stack_width(Rect{{0, 0}, {150, 400}}, 100), 100.0f);
}

TEST(ToastStack, PlacementInWideAndNarrowWindows) {
  struct Row {
    float window;
    ToastPlacement placement;
    float left;
  };
  // In the 150 px window the stack is 160 wide, so right alignment would give 150 - 160 - 16 = -26
  // and the left margin of 8 takes over. The bottom placement hangs from its right edge at 784 and
  // reaches the same 456 as the top one.
  for (const Row& row : {Row{800, ToastPlacement::TopRight, 800 - 328 - 16}, Row{150, ToastPlacement::TopRight, 8},
                         Row{800, ToastPlacement::BottomRight, 800 - 16 - 328}}) {
    Harness h(HarnessSpec{.screen_size = {row.window, 600}, .max_passes = 2});
    const std::vector<Toast> list{toast(1, "Saved")};
    ToastStack s = top_right();
    s.placement = row.placement;
    // A bottom placement depends on the measured size of the column, so the rect is read after a
    // second frame.
    for (int i = 0; i < 2; ++i) h.run([&](Context& ctx) { show_toast_stack(ctx, s, list); });
    const Rect r = *h.ctx().area_rect(stack_id);
    EXPECT_FLOAT_EQ(r.min.x, row.left) << row.window;
    if (row.placement == ToastPlacement::TopRight) {
      EXPECT_FLOAT_EQ(r.min.y, 54.0f);
    } else {
      EXPECT_FLOAT_EQ(r.max.y, 600.0f - 40.0f);
    }
  }
}

TEST(ToastStack, FirstShowingIsMeasuredInADiscardedPassThenSettles) {
  Harness h(HarnessSpec{.max_passes = 2});
  const std::vector<Toast> list{toast(1, "Saved")};
  // The sizing pass asks for a discard, which makes two passes in one frame. The text is expected
  // once, so nothing painted in the discarded pass may reach the output.
  const FrameOutput first = h.run([&](Context& ctx) { show_toast_stack(ctx, top_right(), list); });
  EXPECT_EQ(first.passes, 2);
  EXPECT_EQ(painted_texts(first), std::vector<std::string>{"Saved"});
  FrameOutput out;
  // Once the size is known the stack must stop asking for more work: one pass, no discard reason
  // and no immediate repaint.
  for (int i = 0; i < 3; ++i) out = h.run([&](Context& ctx) { show_toast_stack(ctx, top_right(), list); });
  EXPECT_EQ(out.passes, 1);
  EXPECT_TRUE(out.discard_reasons.empty());
  EXPECT_FALSE(out.repaint_now);
}

TEST(ToastStack, DetailLinesSkipEmptyOnesAndDropCarriageReturns) {
  Harness h(HarnessSpec{.max_passes = 2});
  Toast t = toast(1, "Export failed");
  // Split at LF this gives "a", an empty line, and "b" with a CR that is dropped. The final LF
  // leaves no text behind it, so no fourth line appears.
  t.detail = "a\n\nb\r\n";
  const std::vector<Toast> list{t};
  const FrameOutput out = h.run([&](Context& ctx) { show_toast_stack(ctx, top_right(), list); });
  EXPECT_EQ(painted_texts(out), (std::vector<std::string>{"Export failed", "a", "b"}));
}

// Tools that read the accessibility records learn what a toast says.
TEST(ToastStack, MessageAndDetailLinesAreRecordedAsLabels) {
  Harness h(HarnessSpec{.max_passes = 2});
  Toast t = toast(1, "Saved groove.mlnproj");
  t.detail = "one\ntwo";
  const std::vector<Toast> list{t};
  const FrameOutput out = h.run([&](Context& ctx) { show_toast_stack(ctx, top_right(), list); });
  std::vector<std::string> labels;
  // Buttons add records of their own, so only the Label role is compared.
  for (const AccessNode& n : out.access_nodes) {
    if (n.role == AccessRole::Label) labels.push_back(n.label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Saved groove.mlnproj", "one", "two"}));
}

TEST(ToastStack, EventsComeInListOrderWithTheActionFirst) {
  Harness h(HarnessSpec{.max_passes = 2});
  // The ids 7 and 8 differ from the positions 0 and 1, so the expected events also prove that an
  // event's index is a place in the list.
  Toast a = toast(7, "Update ready");
  a.action_label = "Restart";
  const std::vector<Toast> list{a, toast(8, "Saved")};
  std::vector<ToastEvent> events;
  auto ui = [&](Context& ctx) { events = show_toast_stack(ctx, top_right(), list); };
  h.run(ui);
  h.run(ui);
  const Rect area = *h.ctx().area_rect(stack_id);
  // Tab focuses the first toast's action button; then Enter activates it
  // in the same frame as a click on that toast's close button.
  h.press_key(Key::Tab);
  h.run(ui);
  h.press_key(Key::Enter);
  // The close button sits in the top right corner: the frame's inner margins of 10 and 11 px plus
  // 12 px more land inside it.
  h.click({area.max.x - 22.0f, area.min.y + 23.0f});
  h.run(ui);
  EXPECT_EQ(events, (std::vector<ToastEvent>{{toast_action_clicked, 0}, {toast_close_clicked, 0}}));

  // The click left focus on the first toast's close button, but focus from
  // the mouse takes no Enter: only the click on the second toast's close counts.
  h.run(ui);
  h.press_key(Key::Enter);
  // Measured up from the bottom edge because the second toast is the last one in the column.
  h.click({area.max.x - 22.0f, area.max.y - 23.0f});
  h.run(ui);
  EXPECT_EQ(events, (std::vector<ToastEvent>{{toast_close_clicked, 1}}));
}

TEST(ToastStack, ToastWithoutCloseButtonHasNoToolButton) {
  Harness h(HarnessSpec{.max_passes = 2});
  const std::vector<Toast> list{toast(1, "Saved", false)};
  std::vector<ToastEvent> events;
  h.run([&](Context& ctx) { show_toast_stack(ctx, top_right(), list); });
  const Rect area = *h.ctx().area_rect(stack_id);
  // The spot where a dismissible toast has its close button; here the click must hit nothing that
  // reports.
  h.click({area.max.x - 22.0f, area.min.y + 23.0f});
  h.run([&](Context& ctx) { events = show_toast_stack(ctx, top_right(), list); });
  EXPECT_TRUE(events.empty());
  // The text column spans the row after the badge: the frame keeps the stack width.
  EXPECT_FLOAT_EQ(area.width(), 328.0f);
}

// --- callouts -------------------------------------------------------------------

struct CalloutRun {
  FrameOutput out;
  CalloutResponse response;
};

// Shows one callout for one frame in a child region of the given width, so that width alone
// decides its layout. The response is stored from inside the callback and returned together with
// the painted output.
CalloutRun run_callout(Harness& h, const Callout& c, float width) {
  CalloutRun run;
  run.out = h.run_panel([&](Region& r) {
    ChildSpec s;
    s.max_rect = Rect::from_min_size(r.cursor(), {width, 400});
    s.layout = Layout::top_down();
    r.child(s, [&](Region& inner) { run.response = show_callout(inner, c); });
  });
  return run;
}

// Finds the first painted text that matches exactly. A miss is recorded as a non-fatal failure and
// yields a default rect, so the checks after it still run.
Rect text_rect(const FrameOutput& out, std::string_view text) {
  for (const auto& t : shapes_of<TextShape>(out)) {
    if (t.shape.galley->text == text) return Rect::from_min_size(t.shape.pos, t.shape.galley->size);
  }
  ADD_FAILURE() << "no text " << text;
  return {};
}

TEST(Callout, ActionSitsInlineUnderTheTextOrInTheNarrowLayoutByWidth) {
  Callout c;
  c.title = "Update failed";
  c.body = "The download stopped.";
  c.action_label = "Retry";
  c.tone = NoticeTone::Error;
  // The frame's 26 px of side margins come off the width given.
  Harness h;
  const CalloutRun wide = run_callout(h, c, 400 + 26);
  const Rect title = text_rect(wide.out, "Update failed");
  const Rect action = text_rect(wide.out, "Retry");
  EXPECT_LT(action.min.y, title.max.y);  // on the title row
  EXPECT_GT(action.min.x, title.max.x);

  const CalloutRun below = run_callout(h, c, 250 + 26);
  const Rect body = text_rect(below.out, "The download stopped.");
  EXPECT_GT(text_rect(below.out, "Retry").min.y, body.max.y);

  const CalloutRun narrow = run_callout(h, c, 110 + 26);
  const Rect t = text_rect(narrow.out, "Update failed");
  const Rect frame = narrow.response.response.rect;
  // 10 px of top margin, 18 px of icon and a 4 px gap put the title at least 32 px below the
  // frame's top; the 0.01 absorbs float rounding.
  EXPECT_GE(t.min.y, frame.min.y + 10 + 18 + 4 - 0.01f);  // under the 18 px icon row
  EXPECT_NEAR(t.min.x, frame.min.x + 13, 0.01f);
}

TEST(Callout, NeutralToneHasNoDiscAndTheSurfaceFill) {
  Harness h;
  Callout c;
  c.title = "Up to date";
  const CalloutRun run = run_callout(h, c, 400);
  // The disc is recognised by its radius of 11, and the loop also passes when no circle is painted
  // at all. The toned run below shows that this radius really marks the disc.
  for (const auto& circle : shapes_of<CircleShape>(run.out)) EXPECT_NE(circle.shape.radius, 11.0f);
  const Theme theme = context_theme(h.ctx());
  const auto rects = shapes_of<RectShape>(run.out);
  EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const auto& r) { return r.shape.fill == theme.surface; }));

  c.tone = NoticeTone::Success;
  const CalloutRun toned = run_callout(h, c, 400);
  const auto circles = shapes_of<CircleShape>(toned.out);
  EXPECT_TRUE(std::any_of(circles.begin(), circles.end(), [](const auto& s) { return s.shape.radius == 11.0f; }));
}

TEST(Callout, OwnIconIsKeptAndNoneTakesTheTones) {
  EXPECT_EQ(callout_icon(5, NoticeTone::Error), 5);
  EXPECT_EQ(callout_icon(ICON_NONE, NoticeTone::Error), 134);
  EXPECT_EQ(callout_icon(ICON_NONE, NoticeTone::Success), 131);
  EXPECT_EQ(callout_icon(ICON_NONE, NoticeTone::Warning), 133);
  EXPECT_EQ(callout_icon(ICON_NONE, NoticeTone::Info), 132);
  // 9 lies outside the named tones and has to end in the fallback icon, the one Info gets too.
  EXPECT_EQ(callout_icon(ICON_NONE, static_cast<NoticeTone>(9)), 132);
}

TEST(Callout, CloseButtonReportsDismissed) {
  Harness h;
  Callout c;
  c.title = "Done";
  c.dismissible = true;
  const CalloutRun first = run_callout(h, c, 400);
  const Rect frame = first.response.response.rect;
  // The first frame only supplies the rect. The point is 12 px inside the margins of 13 and 10, on
  // the button, and the second frame reports the click.
  h.click({frame.max.x - 13 - 12, frame.min.y + 10 + 12});
  const CalloutRun second = run_callout(h, c, 400);
  EXPECT_TRUE(second.response.dismissed);
  EXPECT_FALSE(second.response.action_clicked);
}

}  // namespace
}  // namespace tessel
