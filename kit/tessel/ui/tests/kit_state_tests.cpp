/*
 * Exercises the kit's per-context state through a Harness: text editor focus and Escape handling,
 * temporary values kept in memory, popups, key consumption, number text and menu bar switching.
 * Tests queue input first and then run a frame, because the frame's callback is where queued keys
 * are seen and consumed. The editor tests share a fixture that must be activated before typing,
 * and they often run one more frame so that a late effect would show.
 */
#include <gtest/gtest.h>

#include "kit/tessel/ui/focus_queries.hpp"
#include "kit/tessel/ui/harness.hpp"
#include "kit/tessel/ui/input_queries.hpp"
#include "kit/tessel/ui/memory_values.hpp"
#include "kit/tessel/ui/menu_nav_state.hpp"
#include "kit/tessel/ui/number_text.hpp"
#include "kit/tessel/ui/popup_queries.hpp"
#include "kit/tessel/ui/text_edit.hpp"

namespace tessel {
namespace {

const Id field_id = Id::from_text("test-field");

// A harness with one focused text editor holding `text`, active in ImGui.
struct EditorFixture {
  Harness h;
  std::string text;
  TextEditResponse last;
  bool consume_escape_first = false;
  int escapes_consumed = 0;
  bool second_consume = false;

  // Consumption comes before the editor within the frame, so the editor only meets what the kit
  // left over. The second call shows whether one consumption took all queued presses.
  void frame() {
    h.run_panel([&](Region& r) {
      if (consume_escape_first) {
        escapes_consumed = consume_escape_key(r.ctx()) ? 1 : 0;
        second_consume = consume_escape_key(r.ctx());
      }
      last = text_edit_singleline(r, field_id, Rect::from_min_size({10, 10}, {200, 24}), text, {});
    });
  }
  void activate() {
    h.ctx().request_focus(field_id, true);
    // Focus may take several frames to reach the editor, so up to four are run, stopping as soon
    // as it reports active.
    for (int i = 0; i < 4 && !last.active; ++i) frame();
    // A failing ASSERT returns only from activate(), so the calling test would carry on with an
    // inactive editor.
    ASSERT_TRUE(last.active);
  }
};

TEST(KitState, OneEscapeConsumptionRemovesBothPressesAndTheEditorKeepsItsText) {
  EditorFixture f;
  f.activate();
  f.h.type_text("abc");
  f.frame();
  ASSERT_EQ(f.text, "abc");

  f.consume_escape_first = true;
  // Two presses wait in the same frame. The first consumption must take both, which is why the
  // second one is expected to find nothing.
  f.h.press_key(Key::Escape);
  f.h.press_key(Key::Escape);
  f.frame();
  EXPECT_EQ(f.escapes_consumed, 1);
  EXPECT_FALSE(f.second_consume);
  f.consume_escape_first = false;
  f.frame();  // the hidden key must not reach the editor a frame late either
  EXPECT_EQ(f.text, "abc");
  EXPECT_TRUE(f.last.active);
}

TEST(KitState, TextEditorFocusIsReportedUntilTheFocusMoves) {
  EditorFixture f;
  f.frame();
  EXPECT_FALSE(text_editor_has_focus(f.h.ctx()));
  f.activate();
  EXPECT_TRUE(text_editor_has_focus(f.h.ctx()));
  f.h.press_key(Key::Escape);  // leaves the field
  f.frame();
  f.frame();
  EXPECT_FALSE(f.last.active);
  EXPECT_FALSE(text_editor_has_focus(f.h.ctx()));
}

TEST(KitState, FocusedKeysAreThoseTheFocusedWidgetKeeps) {
  Harness h;
  const Id slider = Id::from_text("slider");
  h.ctx().request_focus(slider, true);
  h.run([&](Context& ctx) {
    ctx.register_focus_interest(slider);
    ctx.set_focus_keys(slider, FocusKeys{.horizontal_arrows = true});
  });
  ASSERT_TRUE(h.ctx().has_focus(slider));
  const auto keys = h.ctx().focused_keys();
  // focused_keys() gives an optional: filled while a widget holds focus, empty after
  // clear_focus(). That differs from a focused widget that keeps no keys.
  ASSERT_TRUE(keys);
  EXPECT_TRUE(keys->horizontal_arrows);
  EXPECT_FALSE(keys->vertical_arrows);
  h.ctx().clear_focus();
  EXPECT_FALSE(h.ctx().focused_keys());
}

TEST(KitState, AnUnconsumedEscapeRevertsTheEditor) {
  EditorFixture f;
  f.activate();
  f.h.type_text("abc");
  f.frame();
  // The counterpart of the consumed Escape: here the key reaches the editor, which restores the
  // text it had on activation, the empty string, and gives up focus.
  f.h.press_key(Key::Escape);
  f.frame();
  f.frame();
  EXPECT_EQ(f.text, "");
  EXPECT_FALSE(f.last.active);
}

TEST(KitState, APressAndReleaseInOneFrameReachKitAndEditor) {
  EditorFixture f;
  f.activate();
  f.h.type_text("abc");
  f.frame();
  bool kit_saw = false;
  // The kit must see the press in its own input during this frame. The editor may act on it a
  // frame later, so another frame runs before the text is checked; "ab" proves that just one
  // character went.
  f.h.press_key(Key::Backspace);
  f.h.run_panel([&](Region& r) {
    kit_saw = r.ctx().input().key_pressed(Key::Backspace);
    f.last = text_edit_singleline(r, field_id, Rect::from_min_size({10, 10}, {200, 24}), f.text, {});
  });
  f.frame();
  EXPECT_TRUE(kit_saw);
  EXPECT_EQ(f.text, "ab");
}

TEST(KitState, ParkedAnswersAreTakenOnceAndTypedApart) {
  Harness h;
  Context& ctx = h.ctx();
  const Id dialog = Id::from_text("dialog");
  // Different kinds of answer share the dialog's id and are told apart by type. Asking for the
  // wrong kind returns its none value and leaves the parked answer, which the first matching take
  // then removes.
  park_decision_outcome(ctx, dialog, 1);
  EXPECT_EQ(take_about_action(ctx, dialog), about_action_none);  // another kind of answer
  EXPECT_EQ(take_decision_outcome(ctx, dialog), 1);
  EXPECT_EQ(take_decision_outcome(ctx, dialog), decision_none);
  ctx.memory().insert_temp<float>(dialog, 3.0f);
  EXPECT_FALSE(temp_bool(ctx, dialog).has_value());
  EXPECT_EQ(modal_f32_get(ctx, dialog), 3.0f);
}

TEST(KitState, ClosingAnotherPopupLeavesTheOpenOneOpen) {
  Harness h;
  const Id a = Id::from_text("a"), b = Id::from_text("b");
  h.run([&](Context& ctx) { open_popup_at(ctx, a, {10, 10}); });
  h.run([&](Context& ctx) {
    // Closing b while a is open must not touch a, and a still needs keep_popup_open in this pass
    // to survive it.
    close_popup_if_open(ctx, b);
    keep_popup_open(ctx, a);
  });
  EXPECT_TRUE(h.ctx().is_popup_open(a));
  h.run([&](Context&) {});  // not shown this pass: it closes
  EXPECT_FALSE(h.ctx().is_popup_open(a));
}

TEST(KitState, ArrowStepAndCommandS) {
  Harness h;
  std::optional<int> step;
  bool saved = false;
  Modifiers ctrl;
  ctrl.ctrl = true;
  // S is queued both with and without Ctrl. The command may take only the Ctrl press, leaving a
  // count of one for the plain key, and the up arrow counts as a step of -1.
  h.press_key(Key::ArrowUp);
  h.press_key(Key::S, ctrl);
  h.press_key(Key::S);
  h.run([&](Context& ctx) {
    step = consume_arrow_step(ctx);
    saved = consume_command_s(ctx);
    EXPECT_EQ(ctx.input().count_presses({}, Key::S), 1);  // the plain S stays
  });
  EXPECT_EQ(step, -1);
  EXPECT_TRUE(saved);
}

TEST(KitState, CollectNumberText) {
  // The Unicode minus becomes a hyphen, the plain and the no-break space vanish, and the decimal
  // comma turns into a point. Letters pass through, so the result is not necessarily a number.
  EXPECT_EQ(collect_number_text("\u2212 1\u00A0234,5"), "-1234.5");
  EXPECT_EQ(collect_number_text("1 2"), "12");
  EXPECT_EQ(collect_number_text("abc"), "abc");
}

TEST(KitState, MenuBarCommitClaimsTheSwitchTargetOnce) {
  Harness h;
  Context& ctx = h.ctx();
  const Id bar = Id::from_text("bar");
  Response heading;
  heading.id = Id::from_text("file");
  // The state before anything is stored, which also shows that reading the flag needs no earlier
  // setup.
  EXPECT_EQ(menu_bar_nav_flag(ctx, bar), (std::pair<std::uint64_t, std::uint8_t>{0, 2}));
  update_menu_bar_nav_state(ctx, bar, [&](MenuBarNavState& s) { s.switch_target = heading.id.value(); });
  // With the third argument true the commit is refused and the target stays in place. The next
  // call claims it, and the one after finds nothing left to claim.
  EXPECT_FALSE(menu_bar_nav_commit(ctx, bar, true, heading));
  EXPECT_TRUE(menu_bar_nav_commit(ctx, bar, false, heading));
  EXPECT_FALSE(menu_bar_nav_commit(ctx, bar, false, heading));
  menu_bar_nav_push(ctx, bar, heading);
  EXPECT_EQ(load_menu_bar_nav_state(ctx, bar)->entries.size(), 1u);
}

}  // namespace
}  // namespace tessel
