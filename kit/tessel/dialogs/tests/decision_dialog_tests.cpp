/*
 * Drives the save-or-discard dialog through whole frames and checks which outcome each key, button
 * or click outside the panel gives. A case sets the dialog's fields, lets it settle, queues one
 * input and reads the outcome of the next frame. The cases cover the dialog with and without
 * saving, behind an open popup, while busy, and in a pass whose output is discarded.
 */
#include <gtest/gtest.h>

#include "kit/tessel/dialogs/decision.hpp"
#include "kit/tessel/i18n/window_language.hpp"
#include "kit/tessel/dialogs/tests/dialog_test_rig.hpp"

namespace tessel {
namespace {

// Keeps the dialog, its last outcome and the popup switch between frames. The UI closure refers to
// this object, so changes to the fields show in the next frame and the rig must outlive the
// closure.
struct DecisionRig : test::DialogRig {
  DecisionDialog dialog;
  DecisionOutcome outcome = DecisionOutcome::Pending;
  bool popup = false;

  DecisionRig() {
    dialog.id = Id::from_text("mr-unsaved-confirm");
    dialog.kind = DecisionKind{DecisionKindTag::OpenOther, "", "", ""};
  }
  std::function<void(Context&)> ui() {
    return [this](Context& ctx) {
      // The popup is opened and kept alive before the dialog runs, so the dialog already sees it
      // in the same pass. Opening is guarded to avoid reopening it every pass.
      if (popup && !ctx.any_popup_open()) ctx.open_popup_at(Id::from_text("dropdown"), {0, 0});
      if (popup) ctx.keep_popup_open(Id::from_text("dropdown"));
      outcome = show_decision_dialog(dialog, ctx);
    };
  }
  // Settling first runs frames without input, which overwrite the outcome of an earlier call, so
  // several inputs can be tried on one rig. Exactly one frame follows the input; a further one
  // would replace the outcome with Pending.
  DecisionOutcome after(const std::function<void()>& input) {
    settle(ui());
    input();
    frame(ui());
    return outcome;
  }
};

TEST(DecisionDialog, WithoutSaveEnterCancelsAndCtrlSIsInert) {
  DecisionRig rig;
  rig.settle(rig.ui());
  EXPECT_TRUE(rig.shows("Discard Changes"));
  EXPECT_TRUE(rig.shows("Keep Editing"));
  EXPECT_FALSE(rig.shows("Save & Continue"));
  // Without a save option the shortcut must do nothing at all, while Enter falls to the harmless
  // choice and cancels.
  EXPECT_EQ(rig.after([&] { rig.h.press_key(Key::S, Modifiers{.ctrl = true}); }), DecisionOutcome::Pending);
  EXPECT_EQ(rig.after([&] { rig.h.press_key(Key::Enter); }), DecisionOutcome::Cancel);
  EXPECT_EQ(rig.after([&] { rig.h.press_key(Key::Escape); }), DecisionOutcome::Cancel);
  EXPECT_EQ(rig.after([&] { rig.click_text("Discard Changes"); }), DecisionOutcome::Discard);
  EXPECT_EQ(rig.after([&] { rig.click_text("Keep Editing"); }), DecisionOutcome::Cancel);
  // The point lies in the window's corner, outside the panel, so this is a click on the scrim.
  EXPECT_EQ(rig.after([&] { rig.h.click({3, 3}); }), DecisionOutcome::Cancel);
}

TEST(DecisionDialog, WithSaveEnterAndCtrlSSaveUnlessAPopupIsOpen) {
  DecisionRig rig;
  rig.dialog.save_available = true;
  rig.dialog.kind = DecisionKind{DecisionKindTag::CloseProduct, "Marrowline", "", ""};
  EXPECT_EQ(rig.after([&] { rig.h.press_key(Key::Enter); }), DecisionOutcome::Save);
  EXPECT_TRUE(rig.shows("Save & Close"));
  EXPECT_EQ(rig.after([&] { rig.h.press_key(Key::S, Modifiers{.ctrl = true}); }), DecisionOutcome::Save);
  EXPECT_EQ(rig.after([&] { rig.click_text("Save & Close"); }), DecisionOutcome::Save);

  DecisionRig with_popup;  // no button holds focus yet
  with_popup.dialog.save_available = true;
  with_popup.popup = true;
  // Enter and Ctrl+S belong to the open popup, so neither may save behind it.
  EXPECT_EQ(with_popup.after([&] { with_popup.h.press_key(Key::Enter); }), DecisionOutcome::Pending);
  EXPECT_EQ(with_popup.after([&] { with_popup.h.press_key(Key::S, Modifiers{.ctrl = true}); }), DecisionOutcome::Pending);
}

TEST(DecisionDialog, BusyClosesEveryWayOut) {
  DecisionRig rig;
  rig.dialog.save_available = true;
  rig.dialog.busy = true;
  rig.settle(rig.ui());
  EXPECT_TRUE(rig.shows("Saving changes…"));
  EXPECT_TRUE(rig.frame(rig.ui()).repaint_now);  // the spinner turns
  EXPECT_EQ(rig.after([&] { rig.h.press_key(Key::Escape); }), DecisionOutcome::Pending);
  EXPECT_EQ(rig.after([&] { rig.h.press_key(Key::Enter); }), DecisionOutcome::Pending);
  EXPECT_EQ(rig.after([&] { rig.h.click({3, 3}); }), DecisionOutcome::Pending);
  // The click helper fails when the label is not painted, so this also proves that the save button
  // stays visible while it is inert.
  EXPECT_EQ(rig.after([&] { rig.click_text("Save & Continue"); }), DecisionOutcome::Pending);
}

TEST(DecisionDialog, DiscardInADiscardedPassReturnsInTheNextKeptPass) {
  DecisionRig rig;
  rig.settle(rig.ui());
  // The click lands in a pass whose result is thrown away. The outcome has to be held back there
  // and returned by the next kept pass, otherwise the user's choice would be lost.
  rig.h.set_will_discard(true);
  rig.click_text("Discard Changes");
  rig.frame(rig.ui());
  EXPECT_EQ(rig.outcome, DecisionOutcome::Pending);
  rig.h.set_will_discard(false);
  rig.frame(rig.ui());
  EXPECT_EQ(rig.outcome, DecisionOutcome::Discard);
  rig.frame(rig.ui());
  EXPECT_EQ(rig.outcome, DecisionOutcome::Pending);  // handed over once
}

TEST(DecisionDialog, DocumentCardShowsTheMarkerAndDetail) {
  DecisionRig rig;
  rig.dialog.document_detail = "~/Music/Sets";
  rig.settle(rig.ui());
  EXPECT_TRUE(rig.shows("Unsaved"));
  EXPECT_TRUE(rig.shows("~/Music/Sets"));
  rig.dialog.document_name = "groove.WAV";
  rig.settle(rig.ui());
  EXPECT_TRUE(rig.shows("groove.WAV"));
  rig.h.advance_time(1.0);  // past the entrance
  // This frame takes up the new time; the one after it must then ask for no repaint.
  rig.frame(rig.ui());
  EXPECT_FALSE(rig.frame(rig.ui()).repaint_now);  // settled
}

TEST(DecisionDialog, SpeaksTheWindowLanguage) {
  DecisionRig rig;
  rig.settle([&](Context& ctx) {
    // The language is set in the same pass, ahead of the dialog, because the dialog picks its
    // texts as it runs.
    set_ui_language(ctx, Language::De);
    rig.ui()(ctx);
  });
  EXPECT_TRUE(rig.shows("Änderungen verwerfen")) << ::testing::PrintToString(rig.texts());
}

}  // namespace
}  // namespace tessel
