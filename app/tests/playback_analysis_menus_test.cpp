// The Playback and Analysis menus through the harness: what needs content
// or audio, the loop rows, the preset rows' checks and labels, tunings.

#include <gtest/gtest.h>

#include "app/tests/menu_host.hpp"
#include "app/views/shell/menus.hpp"

namespace mln::app {
namespace {

using testing::MenuHost;
using testing::T;

// Each test fills document fields, opens a menu through the host, hovers to a submenu and reads
// which rows are enabled or checked, or chooses a row and compares the actions it pushed. The host
// settles before a menu opens, and a document changed under an open menu needs another frame
// before its rows are read again. Actions are compared as whole lists, so an extra push fails a
// test as surely as a missing one.
void open_playback_sub(MenuHost& m, std::string_view sub) {
  m.settle();
  m.open(T("menu.playback"));
  m.hover(sub);
}

// Keeps the order of the labels given, so comparing the result with a one-element list also proves
// that no other preset is checked.
std::vector<std::string> checked_rows(const MenuHost& m, std::span<const std::string> labels) {
  std::vector<std::string> on;
  for (const std::string& l : labels) {
    if (m.checked(l)) on.push_back(l);
  }
  return on;
}

TEST(PlaybackMenu, AnEmptySessionKeepsOnlyPresetsAndAuditionOn) {
  MenuHost m;
  open_playback_sub(m, T("menu.speed_sub"));
  for (std::string_view off : {T("menu.play_pause"), T("menu.stop"), T("menu.jump_start")}) {
    EXPECT_FALSE(m.enabled(off)) << off;
  }
  EXPECT_TRUE(m.enabled(T("menu.audition_toggle")));
  for (const double s : speed_presets) EXPECT_TRUE(m.enabled(speed_preset_label(s))) << s;

  // Hovering another submenu row is enough here; the Playback menu stays open from the first call.
  m.hover(T("menu.loop_sub"));
  for (std::string_view off : {T("menu.loop_toggle"), T("menu.loop_set_a"), T("menu.loop_set_b"), T("menu.loop_clear")}) {
    EXPECT_FALSE(m.enabled(off)) << off;
  }
  m.hover(T("menu.pitch_sub"));
  for (const int p : pitch_presets) EXPECT_TRUE(m.enabled(pitch_preset_label(p))) << p;
}

TEST(PlaybackMenu, WithoutALoopClearIsOffAndToggleOnAndUnchecked) {
  MenuHost m;
  // Default metadata with no notes is already enough to turn the loop toggle on.
  m.document.audio_metadata = domain::AudioMetadata{};
  open_playback_sub(m, T("menu.loop_sub"));
  EXPECT_TRUE(m.enabled(T("menu.loop_toggle")));
  EXPECT_FALSE(m.checked(T("menu.loop_toggle")));
  EXPECT_FALSE(m.enabled(T("menu.loop_clear")));

  // The region is set while the submenu is open, so the next frame must show both rows changed
  // without reopening it.
  m.document.loop_region = domain::LoopRegion{1000, 2000, true};
  m.frame();
  EXPECT_TRUE(m.checked(T("menu.loop_toggle")));
  EXPECT_TRUE(m.enabled(T("menu.loop_clear")));
  m.choose(T("menu.loop_clear"));
  EXPECT_EQ(m.actions, std::vector<AppAction>{actions::ClearLoop{}});
}

TEST(PlaybackMenu, PresetLabelsAndChecks) {
  std::vector<std::string> speeds;
  for (const double s : speed_presets) speeds.push_back(speed_preset_label(s));
  EXPECT_EQ(speeds, (std::vector<std::string>{"0.50\u00d7", "0.75\u00d7", "0.85\u00d7", "1.00\u00d7", "1.15\u00d7",
                                              "1.25\u00d7", "1.50\u00d7"}));
  std::vector<std::string> pitches;
  for (const int p : pitch_presets) pitches.push_back(pitch_preset_label(p));
  EXPECT_EQ(pitches,
            (std::vector<std::string>{"-6 st", "-4 st", "-2 st", "-1 st", "0 st", "+1 st", "+2 st", "+4 st", "+6 st"}));

  MenuHost m;
  // Checks allow a small distance: 0.86 is 0.01 from 0.85 and checks it, while 0.8 below is 0.05
  // from both 0.75 and 0.85 and checks neither. Likewise -1.05 still counts as -1, but -0.5,
  // halfway between -1 and 0, checks nothing.
  m.document.speed = 0.86;
  m.document.pitch_shift = -1.05f;
  open_playback_sub(m, T("menu.speed_sub"));
  EXPECT_EQ(checked_rows(m, speeds), std::vector<std::string>{"0.85\u00d7"});
  m.document.speed = 0.8;
  m.frame();
  EXPECT_TRUE(checked_rows(m, speeds).empty());
  m.choose("1.00\u00d7");
  EXPECT_EQ(m.actions, std::vector<AppAction>{actions::SetSpeed{1.0}});

  // The menu is opened again because the choice above ended the last visit.
  m.open(T("menu.playback"));
  m.hover(T("menu.pitch_sub"));
  EXPECT_EQ(checked_rows(m, pitches), std::vector<std::string>{"-1 st"});
  m.document.pitch_shift = -0.5f;
  m.frame();
  EXPECT_TRUE(checked_rows(m, pitches).empty());
  m.document.pitch_shift = -1.0f;
  m.frame();
  m.choose("-1 st");  // the checked preset again still pushes
  EXPECT_EQ(m.actions, std::vector<AppAction>{actions::SetPitch{-1.0f}});
}

TEST(PlaybackMenu, ThePlayRowShowsPauseOnlyWhilePlaying) {
  EXPECT_EQ(play_row_icon(true), 105);
  EXPECT_EQ(play_row_icon(false), 104);
  MenuHost m;
  // One note and no audio: content alone is enough for Stop to be chosen.
  m.document.notes = {domain::Note{.id = "note-1", .start_ms = 0, .end_ms = 100, .pitch = 40}};
  m.document.transport_status.playing = static_cast<std::uint8_t>(playback::PlayingState::Playing);
  m.settle();
  m.open(T("menu.playback"));
  m.choose(T("menu.stop"));
  EXPECT_EQ(m.actions, std::vector<AppAction>{actions::Stop{}});
}

TEST(AnalysisMenu, TranscriptionNeedsAudioEvenWhileAJobRuns) {
  MenuHost m;
  m.document.notes = {domain::Note{.id = "note-1", .start_ms = 0, .end_ms = 100, .pitch = 40}};
  m.settle();
  m.open(T("menu.analysis"));
  EXPECT_FALSE(m.enabled(T("menu.transcribe")));
  EXPECT_TRUE(m.enabled(T("menu.auto_separate")));

  m.document.audio_metadata = domain::AudioMetadata{};
  // A running job must not turn the row off; only missing audio does, as the first half shows.
  m.view.busy = true;
  m.frame();
  EXPECT_TRUE(m.enabled(T("menu.transcribe")));
  m.choose(T("menu.transcribe"));
  EXPECT_EQ(m.actions, std::vector<AppAction>{actions::StartAnalysis{}});
}

TEST(AnalysisMenu, TheSessionsTuningIsCheckedAndChoosingItAgainPushes) {
  MenuHost m;
  m.document.tuning = domain::Tuning::DropD;
  m.settle();
  m.open(T("menu.analysis"));
  m.hover(T("menu.tuning_sub"));
  EXPECT_FALSE(m.checked("E A D G"));
  EXPECT_TRUE(m.checked("D A D G"));
  EXPECT_FALSE(m.checked("B E A D G"));
  m.choose("D A D G");
  // The action carries a number, not the enum; 1 goes with the D A D G row.
  EXPECT_EQ(m.actions, std::vector<AppAction>{actions::SetTuning{1}});
}

}  // namespace
}  // namespace mln::app
