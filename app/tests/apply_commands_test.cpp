// The dispatcher's rows that need no worker: question answers, loop, speed,
// pitch, mixer, view and settings values, toasts, and what TogglePlay
// builds before it plays.

#include "app/state/actions/apply_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/state/worker_events.hpp"
#include "app/tests/app_fixture.hpp"

namespace mln::app {
namespace {

using testing::FakeClock;
namespace a = actions;

// A session of exactly 10 s: audio metadata of that length.
std::unique_ptr<EditorApp> ten_second_app(const FakeClock& clock) {
  // The length comes from metadata alone; no audio is decoded. Tests that need an end to clamp
  // against start here, the others from the bare make_test_app.
  auto app = testing::make_test_app(clock);
  domain::AudioMetadata meta;
  meta.duration_ms = 10000;
  app->document.audio_metadata = meta;
  return app;
}

// Writes the playhead directly instead of sending a Seek, so the test's starting position does not
// depend on the dispatcher's own clamping.
void at(EditorApp& app, std::uint64_t ms) { app.document.transport_status.position_ms = ms; }

// The id is fixed, so two notes from this helper in one document would share it.
domain::Note note(std::uint64_t start, std::uint64_t end) {
  domain::Note n;
  n.id = "note-1";
  n.start_ms = start;
  n.end_ms = end;
  n.pitch = 40;
  n.velocity = 100;
  return n;
}

TEST(Dispatcher, ToggleLoopMakesAFourSecondLoopThenDisablesIt) {
  FakeClock clock;
  auto app = ten_second_app(clock);
  apply_action(*app, a::ToggleLoop{});
  EXPECT_EQ(app->document.loop_region, (domain::LoopRegion{0, 4000, true}));
  EXPECT_TRUE(app->document.dirty);
  // The region is already there, so the second toggle flips only its enabled flag and keeps both
  // ends.
  apply_action(*app, a::ToggleLoop{});
  EXPECT_EQ(app->document.loop_region, (domain::LoopRegion{0, 4000, false}));

  // Near the end there is no room for four seconds: 9500 + 4000 would be 13500. The loop stops at
  // 10000 and its start is pulled back to 9000, which leaves one second.
  auto late = ten_second_app(clock);
  at(*late, 9500);
  apply_action(*late, a::ToggleLoop{});
  EXPECT_EQ(late->document.loop_region, (domain::LoopRegion{9000, 10000, true}));
}

TEST(Dispatcher, LoopEndsKeepTheirMinimumsWithinTheSession) {
  FakeClock clock;
  auto app = ten_second_app(clock);
  // The ends arrive reversed. The lower one becomes the start, and the 100 ms between them is
  // widened to 150, giving 5000 to 5150.
  apply_action(*app, a::SetLoop{5100, 5000});
  EXPECT_EQ(app->document.loop_region, (domain::LoopRegion{5000, 5150, true}));
  // Here the session's end wins over the minimum: 9900 + 150 would be 10050, so the loop stops at
  // 10000 and is only 100 ms long.
  apply_action(*app, a::SetLoop{9900, 9950});
  EXPECT_EQ(app->document.loop_region, (domain::LoopRegion{9900, 10000, true}));

  // With the old region cleared, SetLoopEnd has no start to keep. It begins at 0 and raises the
  // end from the playhead's 100 to 200, the shortest loop this action makes.
  apply_action(*app, a::ClearLoop{});
  at(*app, 100);
  apply_action(*app, a::SetLoopEnd{});
  EXPECT_EQ(app->document.loop_region, (domain::LoopRegion{0, 200, true}));

  // The loop still ends at 200, behind the playhead. The end lands on the session's 10000, and the
  // start is held 200 ms before it, at 9800 instead of 9950.
  at(*app, 9950);
  apply_action(*app, a::SetLoopStart{});  // past the end: 200 ms before it
  EXPECT_EQ(app->document.loop_region, (domain::LoopRegion{9800, 10000, true}));
  at(*app, 3000);
  apply_action(*app, a::SetLoopStart{});  // end far enough ahead: kept
  EXPECT_EQ(app->document.loop_region, (domain::LoopRegion{3000, 10000, true}));
  at(*app, 6000);
  apply_action(*app, a::SetLoopEnd{});
  EXPECT_EQ(app->document.loop_region, (domain::LoopRegion{3000, 6000, true}));
  // Only 100 ms separate this playhead from the start at 3000, so the start is chosen anew. Four
  // seconds back from 3100 would be negative, hence 0.
  at(*app, 3100);
  apply_action(*app, a::SetLoopEnd{});  // too close to the start: 4 s back
  EXPECT_EQ(app->document.loop_region, (domain::LoopRegion{0, 3100, true}));
}

TEST(Dispatcher, SpeedPitchAndGainsAreClampedAndNanFallsBack) {
  FakeClock clock;
  auto app = ten_second_app(clock);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct SpeedCase {
    double in;
    double out;
  };
  // NaN compares false with everything, so a plain clamp could let it through; it has to become
  // the neutral 1.0. The other inputs show the limits 0.5 and 1.5 and a value kept as it is.
  for (const SpeedCase c : {SpeedCase{nan, 1.0}, {3.0, 1.5}, {0.1, 0.5}, {0.75, 0.75}}) {
    apply_action(*app, a::SetSpeed{c.in});
    EXPECT_EQ(app->document.speed, c.out) << c.in;
    // Speed, pitch and master gain are held both in the document and in its transport status, and
    // the two copies must agree after each action.
    EXPECT_EQ(app->document.transport_status.speed, c.out);
  }
  apply_action(*app, a::SetPitch{-9.0f});
  EXPECT_EQ(app->document.pitch_shift, -6.0f);
  // Infinity is not clamped to the upper limit; like NaN it falls back to neutral, which for pitch
  // is 0.
  apply_action(*app, a::SetPitch{std::numeric_limits<float>::infinity()});
  EXPECT_EQ(app->document.pitch_shift, 0.0f);
  // Gives the reset something to undo: pitch stands at 2.5 and speed at 0.75, left by the last
  // speed case.
  apply_action(*app, a::SetPitch{2.5f});
  apply_action(*app, a::ResetSpeedPitch{});
  EXPECT_EQ(app->document.transport_status.pitch_shift, 0.0f);
  EXPECT_EQ(app->document.speed, 1.0);

  apply_action(*app, a::SetMasterGain{std::nanf("")});
  EXPECT_EQ(app->document.master_gain, 1.0f);
  apply_action(*app, a::SetMasterGain{5.0f});
  EXPECT_EQ(app->document.transport_status.master_gain, 2.0f);
  apply_action(*app, a::SetStripGain{MixerStrip::Backing, -1.0f});
  EXPECT_EQ(app->document.backing_strip.volume, 0.0f);
  apply_action(*app, a::SetZoom{std::nanf("")});
  EXPECT_EQ(app->document.zoom, 1.0f);
  apply_action(*app, a::SetZoom{100.0f});
  EXPECT_EQ(app->document.zoom, 48.0f);
}

TEST(Dispatcher, SoloAndMuteExcludeEachOtherAndPresetsResetStrips) {
  FakeClock clock;
  auto app = ten_second_app(clock);
  auto& d = app->document;
  // The fields are volume, muted, soloed. The strip starts muted, so soloing it has to clear the
  // mute in the same action, and muting it again has to clear the solo.
  d.bass_strip = {1.0f, true, false};
  apply_action(*app, a::ToggleSolo{MixerStrip::Bass});
  EXPECT_EQ(d.bass_strip, (domain::StemMixState{1.0f, false, true}));
  apply_action(*app, a::ToggleMute{MixerStrip::Bass});
  EXPECT_EQ(d.bass_strip, (domain::StemMixState{1.0f, true, false}));

  // A solo left on another strip would compete with the preset. Mode 3 therefore rewrites all
  // three strips: bass soloed, backing and synth muted and no longer soloed.
  d.synth_strip.soloed = true;
  apply_action(*app, a::SetMonitorMode{3});
  EXPECT_EQ(d.bass_strip, (domain::StemMixState{1.0f, false, true}));
  EXPECT_EQ(d.backing_strip, (domain::StemMixState{1.0f, true, false}));
  EXPECT_EQ(d.synth_strip, (domain::StemMixState{1.0f, true, false}));
}

TEST(Dispatcher, BytesOutOfRangeDoNothing) {
  FakeClock clock;
  auto app = testing::make_test_app(clock);  // no audio, no notes: nothing to mark dirty
  // A copy of the whole document also catches side effects, such as a dirty flag set by a command
  // that changed nothing else.
  const domain::SessionDocument before = app->document;
  apply_commands(*app, std::vector<AppAction>{a::ToggleMute{MixerStrip{3}}, a::SetStripGain{MixerStrip{7}, 0.5f}, a::ToggleSolo{MixerStrip{255}},
                                              a::SetMonitorMode{5}, a::SetLanguage{static_cast<Language>(10)},
                                              a::SetChordDisplay{static_cast<ChordDisplay>(2)}});
  EXPECT_EQ(app->document, before);
  // The locale lives in the settings, outside the document, so the comparison above cannot see it.
  EXPECT_EQ(app->settings.locale, Language::En);
}

TEST(Dispatcher, SeekStopsAtTheEndAndLeavesTheSessionClean) {
  FakeClock clock;
  auto app = ten_second_app(clock);
  // Moving the playhead is not an edit: unlike ToggleLoop, a seek must not make the user save.
  apply_action(*app, a::Seek{25000});
  EXPECT_EQ(app->document.transport_status.position_ms, 10000u);
  EXPECT_FALSE(app->document.dirty);
}

TEST(Dispatcher, ScrollingAwayFromThePlayheadWhilePlayingStopsFollowing) {
  FakeClock clock;
  auto app = ten_second_app(clock);
  auto& d = app->document;
  d.transport_status.playing = static_cast<std::uint8_t>(playback::PlayingState::Playing);
  // The span is the visible time, 10000 / 4 = 2500 ms. Scrolled to 4000 the view covers 4000 to
  // 6500 and still holds the playhead at 5000, so following stays on.
  d.zoom = 4.0f;  // span 2500
  at(*app, 5000);
  apply_action(*app, a::ScrollTo{4000});
  EXPECT_TRUE(d.follow_playhead);
  EXPECT_EQ(d.scroll_ms, 4000u);
  apply_action(*app, a::ScrollTo{50000});  // clamped to the end, far past the playhead
  EXPECT_FALSE(d.follow_playhead);
  EXPECT_EQ(d.scroll_ms, 10000u);
}

TEST(Dispatcher, QuestionAnswersAndQuit) {
  FakeClock clock;
  auto app = testing::make_test_app(clock);
  // Nothing is unsaved, so quitting is allowed at once, without a question.
  apply_action(*app, a::Quit{});
  EXPECT_TRUE(app->close_allowed);

  auto dirty = testing::make_test_app(clock);
  dirty->document.dirty = true;
  // With unsaved changes Quit only raises the question; the window may close after ConfirmQuit and
  // not before.
  apply_action(*dirty, a::Quit{});
  EXPECT_FALSE(dirty->close_allowed);
  EXPECT_EQ(dirty->ui_state.pending_confirm, ConfirmKind::QuitApp);
  apply_action(*dirty, a::ConfirmQuit{});
  EXPECT_TRUE(dirty->close_allowed);
  EXPECT_EQ(dirty->ui_state.pending_confirm, ConfirmKind::None);

  // A dropped path waits behind the question; cancelling forgets it.
  apply_action(*dirty, a::OpenAudioPath{"/music/take.wav"});
  // The document is still dirty from above, so the path is stored and not opened.
  EXPECT_EQ(dirty->ui_state.pending_confirm, ConfirmKind::OpenPending);
  EXPECT_EQ(dirty->ui_state.pending_open_path, std::filesystem::path("/music/take.wav"));
  EXPECT_FALSE(dirty->ui_state.startup_open);
  apply_action(*dirty, a::CancelConfirm{});
  EXPECT_FALSE(dirty->ui_state.pending_open_path);
  apply_action(*dirty, a::ConfirmOpenPending{});  // nothing pending: only closes the question
  EXPECT_EQ(dirty->ui_state.pending_confirm, ConfirmKind::None);
}

TEST(Dispatcher, DialogFlagsSettingsAndToasts) {
  FakeClock clock;
  auto app = testing::make_test_app(clock);
  // Commands run in list order: ShowAbout{true} is undone by the later ShowAbout{false}, while the
  // other dialogs stay open.
  apply_commands(*app, std::vector<AppAction>{a::ShowSettings{true}, a::ShowAbout{true}, a::ShowExport{true},
                                              a::ShowShortcuts{true}, a::ShowAbout{false}, a::DismissStartup{}});
  EXPECT_TRUE(app->ui_state.settings_open && app->ui_state.export_open && app->ui_state.shortcuts_open);
  EXPECT_FALSE(app->ui_state.about_open || app->ui_state.startup_open);

  // The three toggles flip values that start out true. This relies on the fixture emptying the
  // settings folder before each test, or an earlier test's saved values would turn them the other
  // way.
  apply_commands(*app, std::vector<AppAction>{a::ToggleAuditionOnEdit{}, a::ToggleAutoSeparate{},
                                              a::ToggleFollowPlayhead{}, a::SetChordDisplay{ChordDisplay::Degree},
                                              a::SetLanguage{Language::Fr}});
  EXPECT_FALSE(app->settings.audition_on_edit);
  EXPECT_FALSE(app->settings.auto_separate_bass);
  EXPECT_FALSE(app->settings.follow_playhead);  // carried from the document
  EXPECT_EQ(app->settings.chord_display, ChordDisplay::Degree);
  EXPECT_EQ(app->settings.locale, Language::Fr);

  // Cleared first, so that the flag checked below can only have been raised by SetAppearance.
  app->theme_dirty = false;
  const auto light = tessel::ThemeSetting::make(false, true, 1, 2);
  apply_action(*app, a::SetAppearance{light});
  EXPECT_EQ(app->theme_setting, light);
  EXPECT_TRUE(app->theme_dirty);

  push_toast(*app, "x", ToastLevel::Info);
  // The id is read from the app's own toast list, while the check is on toasts_view: dismissing
  // has to bring both up to date.
  apply_action(*app, a::DismissToast{app->toasts.front().id});
  EXPECT_TRUE(app->toasts_view.empty());
}

TEST(Dispatcher, NothingToPlayGivesAnInfoToastInTheUsersLanguage) {
  FakeClock clock;
  // German expects the English sentence, and both Chinese locales expect the same one. A new app
  // for each locale keeps the toast count at one.
  for (const auto& [locale, text] : std::vector<std::pair<Language, std::string>>{
           {Language::En, "Open an audio file or add bass notes first"},
           {Language::De, "Open an audio file or add bass notes first"},
           {Language::ZhCn, "请先打开音频文件或在谱面上添加音符"},
           {Language::ZhHant, "请先打开音频文件或在谱面上添加音符"}}) {
    auto app = testing::make_test_app(clock);
    app->settings.locale = locale;
    apply_action(*app, a::TogglePlay{});
    ASSERT_EQ(app->toasts_view.size(), 1u);
    EXPECT_EQ(app->toasts_view[0].text, text);
    EXPECT_EQ(app->toasts_view[0].level, ToastLevel::Info);
    EXPECT_FALSE(app->playback_session);
  }
}

// The synth track is rendered by the worker only: without one, Play on notes
// renders nothing in the window and says why.
TEST(Dispatcher, FirstPlayOnNotesWithoutAWorkerSaysSo) {
  FakeClock clock;
  auto app = testing::make_test_app(clock);
  app->document.notes = {note(0, 500)};
  // The notes were written straight into the document, past the dispatcher, so the flag that tells
  // of the change is raised by hand.
  app->notes_changed = true;
  apply_action(*app, a::TogglePlay{});
  EXPECT_FALSE(app->playback_session);
  ASSERT_EQ(app->toasts_view.size(), 1u);
  EXPECT_EQ(app->toasts_view[0].text, "Background worker is unavailable");
  EXPECT_EQ(app->toasts_view[0].level, ToastLevel::Error);
}

TEST(Dispatcher, CancelJobCancelsOnlyARunningJobsToken) {
  FakeClock clock;
  auto app = testing::make_test_app(clock);
  // Copies of a token share one state, so this local copy shows whether the dispatcher cancelled
  // the job's copy.
  const cancel::CancellationToken token = cancel::new_cancel_token();
  app->current_job.token = token;
  apply_action(*app, a::CancelJob{});
  EXPECT_FALSE(token.is_cancelled());  // idle: no label
  // A label is what marks the job as running; the token stays the same, and now the same action
  // cancels it.
  app->current_job.label = "Starting local AI bass analysis…";
  apply_action(*app, a::CancelJob{});
  EXPECT_TRUE(token.is_cancelled());
}

}  // namespace
}  // namespace mln::app
