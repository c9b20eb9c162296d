// The frame loop through the headless harness: close interception, the
// window title, dropped files, passes that the GUI library discards, and
// playhead following.

#include <gtest/gtest.h>

#include "app/editor_window.hpp"
#include "app/state/actions/apply_commands.hpp"
#include "app/state/frame_view.hpp"
#include "app/tests/app_fixture.hpp"
#include "app/tests/scripted_ports.hpp"
#include "kit/tessel/ui/frame_run.hpp"
#include "kit/tessel/ui/window.hpp"
#include "tests/support/kit_shapes.hpp"

namespace mln::app {
namespace {

using testing::FakeClock;
using testing::run_app_frame;

template <class C>
std::vector<C> commands_of(const tessel::FrameOutput& out) {
  std::vector<C> found;
  for (const auto& c : out.viewport_commands) {
    if (const C* x = std::get_if<C>(&c)) found.push_back(*x);
  }
  return found;
}

std::vector<std::string> titles(const tessel::FrameOutput& out) {
  std::vector<std::string> t;
  for (const auto& c : commands_of<tessel::TitleCommand>(out)) t.push_back(c.title);
  return t;
}

TEST(FrameLoop, ACleanSessionClosesAtOnceADirtyOneAsksFirst) {
  FakeClock clock;
  tessel::Harness h;
  auto app = testing::make_windowed_test_app(h, clock);
  app->document.dirty = true;
  h.request_close();
  const auto asked = run_app_frame(h, *app);
  EXPECT_TRUE(commands_of<tessel::CloseCommand>(asked).empty());
  EXPECT_EQ(app->ui_state.pending_confirm, ConfirmKind::QuitApp);

  app->document.dirty = false;
  h.request_close();
  EXPECT_EQ(commands_of<tessel::CloseCommand>(run_app_frame(h, *app)).size(), 1u);
}

// Keys and the close button sent to the window while a chooser holds the
// frame are dropped when it is cancelled: Ctrl+O does not open a second
// chooser, Ctrl+Q and the close button do not quit. Input after it acts.
TEST(FrameLoop, InputSentWhileAChooserIsOpenIsDropped) {
  FakeClock clock;
  tessel::Harness h;
  auto app = testing::make_windowed_test_app(h, clock);
  auto chooser = std::make_shared<test::ScriptedChooserState>();
  chooser->on_choose = [&] {
    h.press_key(tessel::Key::O, {.ctrl = true});
    h.press_key(tessel::Key::Q, {.ctrl = true});
    h.request_close();
  };
  app->file_chooser = std::make_unique<test::ScriptedChooser>(chooser);
  run_app_frame(h, *app);
  h.press_key(tessel::Key::O, {.ctrl = true});
  run_app_frame(h, *app);
  ASSERT_EQ(chooser->requests.size(), 1u);  // cancelled: no answer scripted
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_TRUE(commands_of<tessel::CloseCommand>(run_app_frame(h, *app)).empty()) << frame;
  }
  EXPECT_EQ(chooser->requests.size(), 1u);
  EXPECT_FALSE(app->close_allowed);

  chooser->on_choose = {};
  h.press_key(tessel::Key::O, {.ctrl = true});
  run_app_frame(h, *app);
  EXPECT_EQ(chooser->requests.size(), 2u);
  h.press_key(tessel::Key::Q, {.ctrl = true});
  run_app_frame(h, *app);
  EXPECT_TRUE(app->close_allowed);
}

TEST(FrameLoop, ConfirmQuitClosesInTheFrameItIsAnswered) {
  FakeClock clock;
  tessel::Harness h(tessel::HarnessSpec{.max_passes = 2});
  auto app = testing::make_windowed_test_app(h, clock);
  app->document.dirty = true;
  app->ui_state.pending_confirm = ConfirmKind::QuitApp;
  // The answer comes in a pass the library discards; it is kept and
  // applied once, at the end of the frame.
  const auto out = h.run([&](tessel::Context& ctx) {
    if (ctx.pass_nr() == 0) {
      app_logic(*app, ctx);
      ctx.request_discard("measure");
    }
    app_ui(*app, ctx);
    if (ctx.pass_nr() == 0) {
      EXPECT_TRUE(app->frame_open);
      app->pass_actions.push_back(actions::ConfirmQuit{});
      app->pass_state.about_open = true;
    }
  });
  EXPECT_EQ(out.passes, 2);
  EXPECT_FALSE(app->frame_open);
  EXPECT_TRUE(app->close_allowed);
  EXPECT_TRUE(app->ui_state.about_open);  // the second pass started from the first's state
  EXPECT_EQ(app->ui_state.pending_confirm, ConfirmKind::None);
  EXPECT_EQ(commands_of<tessel::CloseCommand>(out).size(), 1u);
}

TEST(FrameLoop, TheTitleIsSentOnlyWhenItChanges) {
  FakeClock clock;
  tessel::Harness h;
  auto app = testing::make_windowed_test_app(h, clock);
  EXPECT_EQ(titles(run_app_frame(h, *app)), std::vector<std::string>{"Marrowline"});
  app->document.dirty = true;  // no title: still the product name
  EXPECT_TRUE(titles(run_app_frame(h, *app)).empty());
  app->document.title = "Groove";
  EXPECT_EQ(titles(run_app_frame(h, *app)), std::vector<std::string>{"Marrowline · Groove •"});
  EXPECT_TRUE(titles(run_app_frame(h, *app)).empty());
  app->document.dirty = false;
  EXPECT_EQ(titles(run_app_frame(h, *app)), std::vector<std::string>{"Marrowline · Groove"});
}

TEST(FrameLoop, OnlyTheFirstDroppedFileOpensAndHoverIsReported) {
  FakeClock clock;
  tessel::Harness h;
  auto app = testing::make_windowed_test_app(h, clock);
  app->document.dirty = true;  // the path then waits behind the question, where we can see it
  h.set_files_hovered(true);
  run_app_frame(h, *app);
  EXPECT_TRUE(app->files_hovered);
  EXPECT_TRUE(build_frame_view(*app, {}, true).files_hovered);

  // A name that is not UTF-8 stays as its bytes.
  const std::filesystem::path first(std::string("/music/b\xE4ss.wav"));
  h.set_files_hovered(false);
  h.drop_files({first, "/music/second.wav"});
  run_app_frame(h, *app);
  EXPECT_FALSE(app->files_hovered);
  EXPECT_EQ(app->ui_state.pending_open_path, first);
  EXPECT_EQ(app->ui_state.pending_confirm, ConfirmKind::OpenPending);
  EXPECT_FALSE(app->ui_state.startup_open);
}

TEST(FrameLoop, AnEmptyPassAppliesNothingAndLeavesTheStateAsItWas) {
  FakeClock clock;
  tessel::Harness h;
  auto app = testing::make_windowed_test_app(h, clock);
  app->ui_state.mixer_width = 300.0f;
  run_app_frame(h, *app);
  EXPECT_EQ(app->ui_state.mixer_width, 300.0f);
  EXPECT_TRUE(app->ui_state.startup_open);
  EXPECT_TRUE(app->pass_actions.empty());
}

TEST(FrameView, IdleAndEmptyHistoryShowNothingRunning) {
  FakeClock clock;
  auto app = testing::make_test_app(clock);
  FrameView v = build_frame_view(*app, {}, true);
  EXPECT_FALSE(v.busy);
  EXPECT_EQ(v.job_progress, 0.0f);
  EXPECT_FALSE(v.job_label);
  EXPECT_FALSE(v.can_cancel || v.can_undo || v.can_redo);
  EXPECT_FALSE(v.undo_label || v.redo_label);

  app->current_job.label = "Opening audio…";
  app->current_job.progress = 0.08f;
  domain::UndoSnapshot snapshot;
  snapshot.label = "Move notes";
  app->history.undo.push_back(snapshot);
  v = build_frame_view(*app, {}, false);
  EXPECT_TRUE(v.busy);
  EXPECT_FALSE(v.can_cancel);  // a decode carries no token
  EXPECT_EQ(v.job_progress, 0.08f);
  EXPECT_EQ(v.undo_label, std::optional<std::string_view>("Move notes"));
  EXPECT_TRUE(v.can_undo);
  app->current_job.token = cancel::new_cancel_token();
  EXPECT_TRUE(build_frame_view(*app, {}, false).can_cancel);
}

// A playing 10 s session at zoom 48: the span is its 400 ms floor.
struct FollowCase {
  const char* name;
  std::uint64_t scroll;
  std::uint64_t position;
  std::uint64_t expected_scroll;
};

TEST(FollowPlayhead, PutsThePlayheadAQuarterSpanIntoTheView) {
  const FollowCase cases[] = {
      {"inside the view", 4900, 5200, 4900},
      {"last eighth of the view", 4900, 5251, 5151},
      {"before the view", 6000, 5000, 4900},
      {"near the end: capped at total - span", 0, 9900, 9600},
      {"near the start", 3000, 50, 0},
  };
  FakeClock clock;
  for (const FollowCase& c : cases) {
    auto app = testing::make_test_app(clock);
    auto& d = app->document;
    d.audio_metadata = domain::AudioMetadata{.duration_ms = 10000};
    d.zoom = 48.0f;
    d.scroll_ms = c.scroll;
    d.transport_status.position_ms = c.position;
    d.transport_status.playing = static_cast<std::uint8_t>(playback::PlayingState::Playing);
    follow_playhead(*app);
    EXPECT_EQ(d.scroll_ms, c.expected_scroll) << c.name;
  }
}

TEST(FollowPlayhead, StaysStillDuringGesturesPausesAndWhenOff) {
  FakeClock clock;
  auto make = [&] {
    auto app = testing::make_test_app(clock);
    app->document.audio_metadata = domain::AudioMetadata{.duration_ms = 10000};
    app->document.transport_status.position_ms = 8000;
    app->document.transport_status.playing = static_cast<std::uint8_t>(playback::PlayingState::Playing);
    return app;
  };
  std::vector<std::pair<const char*, std::function<void(EditorApp&)>>> stills = {
      {"timeline drag", [](EditorApp& a) { a.ui_state.timeline_drag = timeline_drag::DragScrub{}; }},
      {"timeline press", [](EditorApp& a) { a.ui_state.timeline_press.armed = 1; }},
      {"roll press", [](EditorApp& a) { a.ui_state.roll_press.armed = 1; }},
      {"roll gesture", [](EditorApp& a) { a.ui_state.roll_gesture = roll_drag::Band{}; }},
      {"following off", [](EditorApp& a) { a.document.follow_playhead = false; }},
      {"paused", [](EditorApp& a) { a.document.transport_status.playing = 0; }},
  };
  for (auto& [name, setup] : stills) {
    auto app = make();
    app->document.zoom = 10.0f;
    setup(*app);
    follow_playhead(*app);
    EXPECT_EQ(app->document.scroll_ms, 0u) << name;
  }
  auto moving = make();
  moving->document.zoom = 10.0f;
  follow_playhead(*moving);
  EXPECT_EQ(moving->document.scroll_ms, 7750u);  // span 1000: 8000 - 250
}

}  // namespace
}  // namespace mln::app

namespace mln::app {
namespace {

// The first within `area` (the window's own Close button lies outside it).
const tessel::AccessNode* node_labelled(const tessel::FrameOutput& out, std::string_view label, tessel::Rect area) {
  for (const tessel::AccessNode& n : out.access_nodes) {
    if (n.label == label && area.contains(n.rect.center())) return &n;
  }
  return nullptr;
}

TEST(FrameLoop, AToastsCloseButtonDismissesOnlyThatToast) {
  FakeClock clock;
  tessel::Harness h;
  auto app = testing::make_windowed_test_app(h, clock);
  push_toast(*app, "Exported MIDI", ToastLevel::Success);
  push_toast(*app, "Exported PDF", ToastLevel::Success);
  run_app_frame(h, *app);  // the stack's sizing pass
  const tessel::FrameOutput shown = run_app_frame(h, *app);
  const auto stack = h.ctx().area_rect(tessel::Id::from_text("mr-toast-stack"));
  ASSERT_TRUE(stack);
  const tessel::AccessNode* close = node_labelled(shown, "Close", *stack);
  ASSERT_NE(close, nullptr);
  h.click(close->rect.center());
  run_app_frame(h, *app);
  ASSERT_EQ(app->toasts_view.size(), 1u);
  EXPECT_EQ(app->toasts_view[0].text, "Exported PDF");
}

TEST(FrameLoop, ToastsAskForARepaintWhenTheOldestIsDue) {
  FakeClock clock;
  tessel::Harness h;
  auto app = testing::make_windowed_test_app(h, clock);
  push_toast(*app, "Saved", ToastLevel::Success);
  clock.advance(std::chrono::milliseconds(2500));
  const tessel::FrameOutput out = run_app_frame(h, *app);
  ASSERT_TRUE(out.repaint_after);
  EXPECT_NEAR(*out.repaint_after, 3.5, 1e-6);
}

TEST(FrameLoop, ADiscardedPassKeepsItsActionsAheadOfTheLaterPasses) {
  FakeClock clock;
  tessel::Harness h(tessel::HarnessSpec{.max_passes = 2});
  auto app = testing::make_windowed_test_app(h, clock);
  std::vector<bool> first_pass_seen;
  h.run([&](tessel::Context& ctx) {
    if (ctx.pass_nr() == 0) {
      app_logic(*app, ctx);
      ctx.request_discard("measure");
    } else {
      // What a view of the later pass pushes lands after the earlier pass's.
      app->pass_actions.push_back(actions::SetZoom{3.0f});
    }
    app_ui(*app, ctx);
    first_pass_seen.push_back(ctx.pass_nr() == 0);
    if (ctx.pass_nr() == 0) {
      EXPECT_EQ(app->document.zoom, 1.0f) << "nothing is applied in a discarded pass";
      app->pass_actions.push_back(actions::SetZoom{2.0f});
    }
  });
  EXPECT_EQ(first_pass_seen, (std::vector<bool>{true, false}));
  EXPECT_EQ(app->document.zoom, 3.0f);
}

TEST(FrameLoop, KeysOfADiscardedFrameActOnceAndAheadOfTheLaterPass) {
  FakeClock clock;
  tessel::Harness h(tessel::HarnessSpec{.max_passes = 2});
  auto app = testing::make_windowed_test_app(h, clock);
  app->ui_state.startup_open = false;  // a modal takes the keys
  app->document.zoom = 4.0f;
  const bool audition_before = app->settings.audition_on_edit;
  h.press_key(tessel::Key::A);  // toggles audition on edit: twice would undo it
  h.press_key(tessel::Key::F);  // fits the timeline: zoom 1
  int passes = 0;
  h.run([&](tessel::Context& ctx) {
    ++passes;
    if (ctx.pass_nr() == 0) {
      app_logic(*app, ctx);
      ctx.request_discard("measure");
    } else {
      app->pass_actions.push_back(actions::SetZoom{3.0f});
    }
    app_ui(*app, ctx);
  });
  EXPECT_EQ(passes, 2);
  EXPECT_NE(app->settings.audition_on_edit, audition_before);
  EXPECT_EQ(app->document.zoom, 3.0f) << "the key's fit applies before the later pass's zoom";
}

}  // namespace
}  // namespace mln::app

#include "app/views/shell/draw_shell.hpp"
#include "kit/tessel/i18n/window_language.hpp"

namespace mln::app {
namespace {

TEST(DrawShell, AnEmptyPassPushesNothingAndTheLocalePicksTheKitLanguage) {
  FakeClock clock;
  tessel::Harness h;
  auto app = testing::make_windowed_test_app(h, clock);
  struct LocaleCase {
    Language locale;
    std::uint8_t kit;
  };
  for (const LocaleCase c : {LocaleCase{Language::Es, 7}, {Language::Fr, 6}, {Language::ZhHant, 2}, {Language::En, 0}}) {
    app->settings.locale = c.locale;
    std::vector<AppAction> pushed{actions::Quit{}};
    h.run([&](tessel::Context& ctx) {
      ShellUiState state;
      pushed = draw_shell(ctx, build_frame_view(*app, {}, true), state);
    });
    EXPECT_TRUE(pushed.empty());
    EXPECT_EQ(tessel::active_language_byte(h.ctx()), c.kit);
  }
}

// The window's own frame function on the window's context, without a window:
// what the first presented frame shows is what a user sees.
TEST(WindowFrame, TheFirstPresentedFrameShowsTheStartupDialog) {
  FakeClock clock;
  testing::use_private_config();
  tessel::Context ctx(tessel::window_context_spec(/*headless=*/true));
  const std::unique_ptr<tessel::WindowApp> window = make_editor_window_app(std::nullopt, testing::test_options(clock));
  window->setup(ctx);
  tessel::RawInput raw;
  raw.time = 0.0;
  raw.screen_size = {1340.0f, 860.0f};
  raw.viewport.focused = true;
  const tessel::FrameOutput first = tessel::run_window_frame(ctx, *window, raw);
  EXPECT_EQ(first.passes, 2);  // the dialog's measuring pass, then its drawn one
  const std::vector<std::string> texts = mln::test::painted_texts(first);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Marrowline Studio"), texts.end())
      << ::testing::PrintToString(texts);
  // The logic step's title survives the discarded pass.
  EXPECT_EQ(titles(first), std::vector<std::string>{"Marrowline"});
  window->on_exit(ctx);
}


// The File title clicked with press and release in one frame (a loaded
// machine): its menu is measured in the frame's first pass and drawn in the
// second, which must not take the click again and close it.
TEST(WindowFrame, AMenuTitleClickedWithinOneFrameOpensItsMenu) {
  FakeClock clock;
  testing::use_private_config();
  tessel::Context ctx(tessel::window_context_spec(/*headless=*/true));
  ctx.set_accessibility(true);
  const std::unique_ptr<tessel::WindowApp> window = make_editor_window_app(std::nullopt, testing::test_options(clock));
  window->setup(ctx);
  tessel::RawInput raw;
  raw.screen_size = {1340.0f, 860.0f};
  raw.viewport.focused = true;
  auto frame = [&](std::vector<tessel::Event> events = {}) {
    raw.events = std::move(events);
    const tessel::FrameOutput out = tessel::run_window_frame(ctx, *window, raw);
    raw.time += 1.0 / 60.0;
    return out;
  };
  auto labelled = [](const tessel::FrameOutput& out, std::string_view label) -> const tessel::AccessNode* {
    for (const tessel::AccessNode& n : out.access_nodes) {
      if (n.label == label) return &n;
    }
    return nullptr;
  };
  frame();
  frame({tessel::KeyEvent{.key = tessel::Key::Escape, .pressed = true, .modifiers = {}},
         tessel::KeyEvent{.key = tessel::Key::Escape, .pressed = false, .modifiers = {}}});
  tessel::FrameOutput out;
  for (int i = 0; i < 3; ++i) out = frame();
  const std::vector<std::string> texts = mln::test::painted_texts(out);
  ASSERT_EQ(std::find(texts.begin(), texts.end(), "Marrowline Studio"), texts.end()) << "the startup card is closed";
  const tessel::AccessNode* file = labelled(out, "File");
  ASSERT_NE(file, nullptr);
  const tessel::Vec2 at = file->rect.center();
  ASSERT_EQ(labelled(out, "Open Audio File…"), nullptr);

  const auto button = [&](bool pressed) {
    return tessel::PointerButtonEvent{
        .pos = at, .button = tessel::PointerButton::Primary, .pressed = pressed, .modifiers = {}};
  };
  out = frame({tessel::PointerMovedEvent{at}, button(true), button(false)});
  EXPECT_EQ(out.passes, 2);
  EXPECT_NE(labelled(out, "Open Audio File…"), nullptr) << "drawn in the frame of the click";
  EXPECT_NE(labelled(frame(), "Open Audio File…"), nullptr) << "and still open after it";
  window->on_exit(ctx);
}

}  // namespace
}  // namespace mln::app
