/*
 * Tests the parts of the decision dialog that need no painted window: the choice of texts, the
 * icon for a file name, and the carrying of a result over a discarded pass. Text cases feed a
 * language record and a kind to one function and compare the strings. The settle cases run several
 * passes on one harness under one key, since the held result lives in that harness's context
 * between runs.
 */
#include <gtest/gtest.h>

#include "kit/tessel/dialogs/decision.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace tessel {
namespace {

// Picks a language record by position. The cases rely on 0 being English, 3 Japanese and 5 German,
// so reordering the records breaks them.
const DialogTexts& lang(std::size_t i) { return *dialog_text_records()[i]; }

TEST(DecisionTexts, TitlesAndSaveLabelsPerKind) {
  struct Row {
    DecisionKindTag tag;
    std::string text;
    bool save_as;
    std::string title, save;
  };
  // The save label depends on the kind only while save_as is false: closing gives "Save & Close"
  // and the others "Save & Continue". With save_as set, the label is "Save As…" for either kind
  // tried.
  const Row rows[] = {
      {DecisionKindTag::CloseProduct, "Marrowline", false, "Save changes before closing Marrowline?", "Save & Close"},
      {DecisionKindTag::OpenOther, "", false, "Save changes before opening another file?", "Save & Continue"},
      {DecisionKindTag::NewDocument, "", false, "Save changes before starting a new document?", "Save & Continue"},
      {DecisionKindTag::SwitchTo, "Take 2", false, "Save changes before switching to “Take 2”?", "Save & Continue"},
      {DecisionKindTag::CloseProduct, "Marrowline", true, "Save changes before closing Marrowline?", "Save As…"},
      {DecisionKindTag::SwitchTo, "B", true, "Save changes before switching to “B”?", "Save As…"},
  };
  for (const Row& r : rows) {
    const DecisionKind kind{r.tag, r.text, "", ""};
    // The third argument picks the message: true gives the unsaved_body text here, while the
    // OpenOther case further down passes false and gets unsaved_workspace_body. The three empty
    // options leave the button labels to the record.
    const DecisionTexts t = decision_texts(lang(0), kind, true, r.save_as, {}, {}, {});
    EXPECT_EQ(t.title, r.title);
    EXPECT_EQ(t.save, r.save) << r.title;
    EXPECT_EQ(t.message, lang(0).unsaved_body);
    EXPECT_EQ(t.discard, "Discard Changes");
    EXPECT_EQ(t.cancel, "Keep Editing");
  }
  const DecisionKind de_switch{DecisionKindTag::SwitchTo, "Take 2", "", ""};
  // The name is placed inside the sentence with the language's own quotation marks, so the title
  // cannot be built by appending the name to a fixed text.
  EXPECT_EQ(decision_texts(lang(5), de_switch, false, false, {}, {}, {}).title,
            "Änderungen vor dem Wechsel zu „Take 2“ speichern?");
  const DecisionKind ja_close{DecisionKindTag::CloseProduct, "Marrowline", "", ""};
  EXPECT_EQ(decision_texts(lang(3), ja_close, false, false, {}, {}, {}).title,
            "Marrowline を閉じる前に変更を保存しますか？");
}

TEST(DecisionTexts, CustomKindAndCallerLabels) {
  const DecisionKind custom{DecisionKindTag::Custom, "", "Drop the take?", "It cannot be undone."};
  // A custom kind brings its own title and message, but the save label was not given and so still
  // comes from the record. Each caller label replaces only its own button.
  const DecisionTexts t = decision_texts(lang(0), custom, false, false, {}, "Drop", "Back");
  EXPECT_EQ(t.title, "Drop the take?");
  EXPECT_EQ(t.message, "It cannot be undone.");
  EXPECT_EQ(t.save, "Save & Continue");
  EXPECT_EQ(t.discard, "Drop");
  EXPECT_EQ(t.cancel, "Back");
  const DecisionKind open{DecisionKindTag::OpenOther, "", "", ""};
  EXPECT_EQ(decision_texts(lang(0), open, false, false, "Keep", {}, {}).save, "Keep");
  EXPECT_EQ(decision_texts(lang(0), open, false, false, {}, {}, {}).message, lang(0).unsaved_workspace_body);
}

TEST(DocumentIcon, EndingsFoldAsciiCase) {
  // Upper and lower case endings give the same icon, as with "song.WAV" and "a.flac". Names
  // without an ending and the unlisted "zip" both get 197, while ".md" counts as an ending
  // although nothing stands before the dot.
  const std::pair<const char*, int> rows[] = {
      {"song.WAV", 57}, {"a.flac", 57}, {"notes.txt", 54}, {"x", 197}, {"ab", 197}, {"set.MLNPROJ", 115},
      {"tab.mid", 115}, {"cap.pcapng", 56}, {"report.pdf", 54}, {"archive.zip", 197}, {".md", 54}};
  for (const auto& [name, icon] : rows) EXPECT_EQ(document_icon(name), icon) << name;
}

TEST(SettleDecision, DiscardedPassParksAndTheNextKeptPassWins) {
  Harness h;
  // All runs share this key, because a parked outcome can only be picked up again under the key it
  // was stored with.
  const Id key = Id::from_text("mr-unsaved-confirm").with("decision");
  DecisionOutcome got{};
  h.set_will_discard(true);
  h.run([&](Context& ctx) { got = settle_decision_outcome(ctx, key, DecisionOutcome::Discard); });
  EXPECT_EQ(got, DecisionOutcome::Pending) << "the discarded pass itself decides nothing";
  h.set_will_discard(false);
  // This pass brings no click of its own, so the Discard returned can only be the parked one.
  h.run([&](Context& ctx) { got = settle_decision_outcome(ctx, key, DecisionOutcome::Pending); });
  EXPECT_EQ(got, DecisionOutcome::Discard);
  h.run([&](Context& ctx) { got = settle_decision_outcome(ctx, key, DecisionOutcome::Pending); });
  EXPECT_EQ(got, DecisionOutcome::Pending) << "handed over once";

  // A kept pass's own click beats what was parked, and the parked one is gone.
  h.set_will_discard(true);
  // The return value is dropped on purpose: this run serves only to park a Discard for the next
  // pass to override.
  h.run([&](Context& ctx) { settle_decision_outcome(ctx, key, DecisionOutcome::Discard); });
  h.set_will_discard(false);
  h.run([&](Context& ctx) { got = settle_decision_outcome(ctx, key, DecisionOutcome::Cancel); });
  EXPECT_EQ(got, DecisionOutcome::Cancel);
  // Pending here shows that the Cancel removed the parked Discard; had it merely been skipped, it
  // would surface now.
  h.run([&](Context& ctx) { got = settle_decision_outcome(ctx, key, DecisionOutcome::Pending); });
  EXPECT_EQ(got, DecisionOutcome::Pending);
}

TEST(SettleShortcuts, ClosedInADiscardedPassComesBackOnce) {
  Harness h;
  const Id key = Id::from_text("sc").with("dk-sc-close");
  // Starts as the opposite of the expected result, so the first check fails if the call never
  // assigns it.
  bool got = true;
  h.set_will_discard(true);
  h.run([&](Context& ctx) { got = settle_shortcuts_closed(ctx, key, true); });
  EXPECT_FALSE(got);
  h.set_will_discard(false);
  h.run([&](Context& ctx) { got = settle_shortcuts_closed(ctx, key, false); });
  EXPECT_TRUE(got);
  h.run([&](Context& ctx) { got = settle_shortcuts_closed(ctx, key, false); });
  EXPECT_FALSE(got);
}

}  // namespace
}  // namespace tessel
