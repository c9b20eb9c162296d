/*
 * Draws the deck bar in a headless harness and checks which buttons it offers, which are enabled
 * and which actions they push. Each test sets up the document and view state, runs a frame with
 * show(), and then looks items up by label and role in that frame's accessibility nodes. Clicks go
 * to the centre of the node found there, so a frame must have been shown before the first click.
 * No dispatcher runs here: pushed actions are inspected but not applied, and the document changes
 * only when a test changes it.
 */
#include "app/views/deck/deck_bar.hpp"

#include <gtest/gtest.h>

#include "app/tests/view_harness.hpp"

namespace mln::app {
namespace {

using tessel::AccessRole;

struct DeckBarFixture : ::testing::Test, testing::ViewHarness {
  ShellUiState ui_state;

  void show(float width = 1600.0f) {
    run({width, 60.0f}, [&](tessel::Region& pane) { show_deck_bar(pane, view, actions, ui_state); });
  }
  // Finds the button in the last frame, clicks its centre and runs another frame, so the pushed
  // actions can be read right after. That frame has the default width of 1600, so a click
  // following a narrower show() widens the bar again.
  void click(std::string_view label) {
    h.click(at(label, AccessRole::Button).rect.center());
    show();
  }
  bool shown(std::string_view label) const { return node(label, AccessRole::Button) != nullptr; }
  bool enabled(std::string_view label) { return at(label, AccessRole::Button).enabled; }
};

TEST_F(DeckBarFixture, AnEmptySessionOffersOpenAudioWithTransportAndExportOff) {
  show();
  for (auto label : {"Stop", "Jump to Start", "Toggle Loop", "Export", "Quantize"}) {
    EXPECT_FALSE(enabled(label)) << label;
  }
  EXPECT_TRUE(enabled("Audition"));
  EXPECT_TRUE(enabled("100%")) << "the speed and pitch readout";
  EXPECT_TRUE(enabled("Open Audio"));
  EXPECT_FALSE(shown("AI Transcribe"));
  EXPECT_FALSE(shown("Clear Loop"));
  click("Open Audio");
  EXPECT_EQ(pushed<actions::OpenAudioDialog>().size(), 1u);
  click("Stop");
  // The list holds the latest frame's actions only; the OpenAudioDialog from the click before is
  // already gone.
  EXPECT_TRUE(actions.empty()) << "disabled items push nothing";
}

TEST_F(DeckBarFixture, AudioOffersTranscribeAndARunningJobShowsItsStatus) {
  doc.audio_metadata = domain::AudioMetadata{};
  show();
  EXPECT_TRUE(enabled("Stop"));
  EXPECT_TRUE(enabled("Export"));
  EXPECT_FALSE(enabled("Quantize")) << "no notes";
  click("AI Transcribe");
  EXPECT_EQ(pushed<actions::StartAnalysis>().size(), 1u);

  // Busy without a label falls back to a general text, and without can_cancel no Cancel button
  // appears. The job's status takes the place of both Transcribe and Open Audio.
  view.busy = true;
  view.job_progress = 0.4f;
  show();
  EXPECT_FALSE(shown("AI Transcribe"));
  EXPECT_FALSE(shown("Open Audio"));
  EXPECT_TRUE(painted("Working\u2026"));
  EXPECT_FALSE(shown("Cancel"));
  // Searched by role alone, as the test relies on no label for the bar.
  const auto bar = std::find_if(out.access_nodes.begin(), out.access_nodes.end(),
                                [](const auto& n) { return n.role == AccessRole::ProgressBar; });
  ASSERT_NE(bar, out.access_nodes.end());
  EXPECT_FLOAT_EQ(bar->rect.width(), 184.0f);
  EXPECT_FLOAT_EQ(bar->rect.height(), 6.0f);

  const std::string label = "Separating stems";
  view.job_label = label;
  view.can_cancel = true;
  show();
  EXPECT_TRUE(painted("Separating stems"));
  click("Cancel");
  EXPECT_EQ(pushed<actions::CancelJob>().size(), 1u);
}

TEST_F(DeckBarFixture, JumpToStartGoesToAnEnabledLoopStart) {
  // One note is enough to make the session playable; in an empty one Jump to Start is disabled and
  // the click would push nothing.
  add_note();
  doc.loop_region = domain::LoopRegion{12000, 16000, true};
  show();
  EXPECT_EQ(at("Toggle Loop", AccessRole::Button).selected, std::optional<bool>(true));
  EXPECT_TRUE(shown("Clear Loop"));
  click("Jump to Start");
  ASSERT_EQ(pushed<actions::Seek>().size(), 1u);
  EXPECT_EQ(pushed<actions::Seek>()[0].position_ms, 12000u);

  // A disabled loop keeps its region but no longer attracts the jump, so the target goes from
  // 12000 back to 0.
  doc.loop_region->enabled = false;
  show();
  // Compared against true so that both an unset and a false selected state pass.
  EXPECT_NE(at("Toggle Loop", AccessRole::Button).selected, std::optional<bool>(true));
  EXPECT_TRUE(shown("Clear Loop")) << "a region exists";
  click("Jump to Start");
  EXPECT_EQ(pushed<actions::Seek>()[0].position_ms, 0u);
  doc.loop_region.reset();
  show();
  EXPECT_FALSE(shown("Clear Loop"));
}

TEST_F(DeckBarFixture, NarrowBarsDropAndShrinkItems) {
  add_note();
  // Items that survive the first narrowing and disappear only at the second.
  const char* very_narrow_only[] = {"Undo", "Redo", "Keyboard Shortcuts", "+", "-", "C"};
  // 1420 is the narrowest width with the full layout; one pixel less drops the first group and
  // turns Quantize into an icon with another label.
  show(1420.0f);
  for (auto label : {"A", "B", "Quantize"}) EXPECT_TRUE(shown(label)) << label;
  for (auto label : very_narrow_only) EXPECT_TRUE(shown(label)) << label;
  const float wide_export = at("Export", AccessRole::Button).rect.height();
  // One row: the right-hand group is centred on the same line as the transport.
  EXPECT_NEAR(at("Export", AccessRole::Button).rect.center().y, at("Stop", AccessRole::Button).rect.center().y, 0.5f);

  show(1419.0f);
  for (auto label : {"A", "B", "Quantize"}) EXPECT_FALSE(shown(label)) << label;
  EXPECT_TRUE(shown("Quantize Notes")) << "quantize as an icon";
  for (auto label : very_narrow_only) EXPECT_TRUE(shown(label)) << label;
  EXPECT_FLOAT_EQ(at("Export", AccessRole::Button).rect.height(), wide_export);

  // Now the second group goes too, and the remaining buttons shrink to a height of 24.
  show(1189.0f);
  for (auto label : very_narrow_only) EXPECT_FALSE(shown(label)) << label;
  for (auto label : {"Follow", "1.0\u00D7", "Export", "Quantize Notes"}) EXPECT_TRUE(shown(label)) << label;
  EXPECT_FLOAT_EQ(at("Export", AccessRole::Button).rect.height(), 24.0f);
  EXPECT_FLOAT_EQ(at("Open Audio", AccessRole::Button).rect.height(), 24.0f);
  EXPECT_LT(at("Export", AccessRole::Button).rect.height(), wide_export);
  // The view group sits at the right end, export last.
  EXPECT_NEAR(at("Export", AccessRole::Button).rect.max.x, 20.0f + 1189.0f - 10.0f, 0.5f);
  EXPECT_LT(at("Follow", AccessRole::Button).rect.max.x, at("1.0\u00D7", AccessRole::Button).rect.min.x);
}

TEST_F(DeckBarFixture, UndoTooltipNamesTheTopEntry) {
  show();
  EXPECT_FALSE(enabled("Undo"));
  EXPECT_FALSE(enabled("Redo"));
  // The entry's name replaces "Undo" as the button's label, so from here on the button has to be
  // looked up as "Move Notes".
  const std::string label = "Move Notes";
  view.undo_label = label;
  view.can_undo = true;
  show();
  EXPECT_TRUE(enabled("Move Notes"));
  EXPECT_FALSE(shown("Undo"));
  click("Move Notes");
  EXPECT_EQ(pushed<actions::Undo>().size(), 1u);
}

TEST_F(DeckBarFixture, ZoomChordFollowAndDialogs) {
  // Zoom steps are limited at both ends: 40 × 1.35 would be 54 and stops at 48, and a step down
  // from 1.2 stops at 1.
  EXPECT_FLOAT_EQ(deck_zoom_in(40.0f), 48.0f);
  EXPECT_FLOAT_EQ(deck_zoom_out(1.2f), 1.0f);
  // The readout rounds to one decimal, so 1.35 shows as 1.4, but a step multiplies the exact
  // value: 1.35 × 1.35 = 1.8225.
  doc.zoom = 1.35f;
  doc.audio_metadata = domain::AudioMetadata{};
  show();
  EXPECT_TRUE(shown("1.4\u00D7"));
  click("+");
  ASSERT_EQ(pushed<actions::SetZoom>().size(), 1u);
  EXPECT_FLOAT_EQ(pushed<actions::SetZoom>()[0].zoom, 1.35f * 1.35f);
  // The click on "+" only pushed an action, so doc.zoom is still 1.35 and the readout keeps its
  // label.
  click("1.4\u00D7");
  EXPECT_EQ(pushed<actions::FitTimeline>().size(), 1u);
  click("C");
  ASSERT_EQ(pushed<actions::SetChordDisplay>().size(), 1u);
  EXPECT_EQ(pushed<actions::SetChordDisplay>()[0].display, ChordDisplay::Degree);
  EXPECT_EQ(at("Follow", AccessRole::Button).selected, std::optional<bool>(true));

  // Opening a dialog does two things: it sets the flag in the shared UI state and pushes the
  // matching action. Both are checked.
  click("Export");
  EXPECT_TRUE(ui_state.export_open);
  EXPECT_EQ(pushed<actions::ShowExport>(), (std::vector<actions::ShowExport>{{true}}));
  click("Keyboard Shortcuts");
  EXPECT_TRUE(ui_state.shortcuts_open);
  EXPECT_EQ(pushed<actions::ShowShortcuts>().size(), 1u);
}

TEST_F(DeckBarFixture, SegmentsPushOnlyAChangedPick) {
  show();
  h.click(at("Drop D", AccessRole::RadioButton).rect.center());
  show();
  ASSERT_EQ(pushed<actions::SetTuning>().size(), 1u);
  EXPECT_EQ(pushed<actions::SetTuning>()[0].tuning, 1);
  // Picking the segment that is already active must push nothing. The grid was not changed by any
  // earlier click, so 1/16 is still the current pick.
  h.click(at("1/16", AccessRole::RadioButton).rect.center());
  show();
  EXPECT_TRUE(actions.empty()) << "the grid already is 1/16";
  h.click(at("1/8", AccessRole::RadioButton).rect.center());
  show();
  ASSERT_EQ(pushed<actions::SetGrid>().size(), 1u);
  EXPECT_EQ(pushed<actions::SetGrid>()[0].grid, 1);
}

}  // namespace
}  // namespace mln::app
