// The editor's keys through the kit's harness: scripted key events, frame
// modifiers and input times, read by handle_editor_keys the way the first
// pass of a frame reads them.

#include "app/state/keyboard_map.hpp"

#include <gtest/gtest.h>

#include "app/tests/app_fixture.hpp"
#include "kit/tessel/components/button.hpp"
#include "kit/tessel/ui/focus_queries.hpp"
#include "kit/tessel/ui/text_edit.hpp"

namespace mln::app {
namespace {

using tessel::Key;
using tessel::Modifiers;
using testing::FakeClock;
namespace a = actions;

// The note lasts 200 ms and sits on string 3; the tests mostly need it to exist and to be
// selected.
domain::Note note(std::string id, std::uint64_t start) {
  domain::Note n;
  n.id = std::move(id);
  n.start_ms = start;
  n.end_ms = start + 200;
  n.pitch = 28;
  n.string = 3;
  n.velocity = 100;
  return n;
}

struct KeyTest : ::testing::Test {
  FakeClock clock;
  tessel::Harness h;
  // Built from `clock`, so `clock` must stay declared above it: members are initialised in
  // declaration order.
  std::unique_ptr<EditorApp> app = testing::make_test_app(clock);
  // A new state has the startup card open, which stops nearly all keys, so the fixture closes it
  // first.
  ShellUiState state = [] {
    ShellUiState s;
    s.startup_open = false;
    return s;
  }();
  std::function<void(tessel::Region&)> after_keys;  // views drawn after the keys

  void with_selected_note() {
    app->document.notes = {note("note-1", 1000)};
    app->selection = {"note-1"};
  }
  // Presses (and releases) each key with the frame's modifiers.
  std::vector<AppAction> keys(std::initializer_list<Key> list, Modifiers mods = {}, double time = 1.0) {
    // The modifiers go in twice, as the frame's state and with each press. Time stays at 1.0
    // unless a test passes its own, which the digit tests do to control the gap between presses.
    h.set_modifiers(mods);
    h.set_time(time);
    for (Key k : list) h.press_key(k, mods);
    return frame();
  }
  std::vector<AppAction> frame() {
    std::vector<AppAction> out;
    h.run_panel([&](tessel::Region& ui) {
      // The keys are read before the views are drawn, so a view in after_keys affects them only
      // through what the context kept from earlier. Tests therefore run a frame after installing
      // one. The actions are returned and not applied.
      out = handle_editor_keys(ui.ctx(), *app, state);
      if (after_keys) after_keys(ui);
    });
    return out;
  }
};

using Actions = std::vector<AppAction>;

// 2 and 4 join to 24, and each digit pushes its own edit on the way. At 5.0 the old number has
// lapsed; 2 then 5 would make 25, past the last fret, so 5 starts a new number.
TEST_F(KeyTest, DigitsOfOneFrameAlwaysCombine) {
  with_selected_note();
  EXPECT_EQ(keys({Key::Num2, Key::Num4}), (Actions{a::SetFret{2}, a::SetFret{24}}));
  EXPECT_EQ(keys({Key::Num2, Key::Num5}, {}, 5.0), (Actions{a::SetFret{2}, a::SetFret{5}}));
  EXPECT_EQ(state.fret_digits, "5");
}

// A digit that would take the number past 24 starts over by itself. The buffer keeps the typed
// text, so a leading 0 stays in "07" while the fret is 7.
TEST_F(KeyTest, DigitsWithinTheWindowBuildOneNumber) {
  with_selected_note();
  EXPECT_EQ(keys({Key::Num3}, {}, 1.0), (Actions{a::SetFret{3}}));
  EXPECT_EQ(keys({Key::Num0}, {}, 1.5), (Actions{a::SetFret{0}}));  // 30 is past 24
  EXPECT_EQ(keys({Key::Num0}, {}, 5.0), (Actions{a::SetFret{0}}));
  EXPECT_EQ(keys({Key::Num7}, {}, 5.5), (Actions{a::SetFret{7}}));  // "07"
  EXPECT_EQ(state.fret_digits, "07");
  EXPECT_EQ(keys({Key::Num1}, {}, 6.4), (Actions{a::SetFret{1}}));  // 0.9 s later: a new number
  EXPECT_EQ(state.fret_digits, "1");
}

// Digits with Alt or Shift, repeats of a held key and digits without a selection are ignored.
TEST_F(KeyTest, DigitsThatDoNotCountLeaveTheBufferAlone) {
  with_selected_note();
  keys({Key::Num1}, {}, 1.0);
  EXPECT_TRUE(keys({Key::Num2}, {.alt = true}, 1.1).empty());
  EXPECT_TRUE(keys({Key::Num2}, {.shift = true}, 1.2).empty());
  h.set_time(1.3);
  // Built by hand because this event must be marked as a repeat of a held key.
  h.push_event(tessel::KeyEvent{Key::Num2, true, true, {}});
  EXPECT_TRUE(frame().empty());
  EXPECT_EQ(state.fret_digits, "1");
  // The time stays that of the last digit that counted, so ignored digits do not lengthen the
  // window.
  EXPECT_EQ(state.fret_digit_time, 1.0);
  app->selection.clear();
  EXPECT_TRUE(keys({Key::Num2}, {}, 1.4).empty());
  EXPECT_EQ(state.fret_digits, "1");
}

// Left and Right move in time, Up and Down across strings, where -1 is the next higher string. Alt
// turns Up and Down into a transpose by 1, or by 12 with Shift.
TEST_F(KeyTest, ArrowsNudgeAndOnlyLeftAndRightRepeat) {
  with_selected_note();
  app->document.tempo_bpm = 120.0f;
  // A beat at 120 BPM lasts 500 ms and a sixteenth is a quarter of that, hence the 125 below. With
  // Shift the step is a fixed 10 ms.
  app->document.quantize_grid = 2;  // 1/16 at 120 BPM
  h.push_event(tessel::KeyEvent{Key::ArrowRight, true, true, {}});
  h.push_event(tessel::KeyEvent{Key::ArrowUp, true, true, {}});
  // Both events are repeats, and only the one for Right comes through.
  EXPECT_EQ(frame(), (Actions{a::NudgeSelection{0, 125}}));
  EXPECT_EQ(keys({Key::ArrowLeft}, {.shift = true}), (Actions{a::NudgeSelection{0, -10}}));
  EXPECT_EQ(keys({Key::ArrowUp, Key::ArrowDown}), (Actions{a::NudgeSelection{-1, 0}, a::NudgeSelection{1, 0}}));
  EXPECT_EQ(keys({Key::ArrowUp}, {.alt = true, .shift = true}), (Actions{a::Transpose{12}}));
  EXPECT_EQ(keys({Key::ArrowDown}, {.alt = true}), (Actions{a::Transpose{-1}}));
}

TEST_F(KeyTest, DuringAJobOnlyQuitAndEscapeAct) {
  with_selected_note();
  // A label on the current job is all it takes here for the keys to treat a job as running.
  app->current_job.label = "Transcribing";
  EXPECT_EQ(keys({Key::Z, Key::Q}, {.ctrl = true}), (Actions{a::Quit{}}));
  // Space, the digit and Delete would each act with this selection if no job ran.
  EXPECT_EQ(keys({Key::Space, Key::Num3, Key::Delete, Key::Escape}), (Actions{a::ClearSelection{}}));
}

// The menu and the digit buffer are reset directly in the state; only clearing the selection goes
// out as an action.
TEST_F(KeyTest, EscapeClosesTheNoteMenuAndCancelsDigits) {
  with_selected_note();
  state.context_note = ContextNote{"note-1", 1.0f, 2.0f};
  state.fret_digits = "1";
  EXPECT_EQ(keys({Key::Escape}), (Actions{a::ClearSelection{}}));
  EXPECT_FALSE(state.context_note);
  EXPECT_TRUE(state.fret_digits.empty());
}

TEST_F(KeyTest, CtrlKeysFollowTheirConditions) {
  EXPECT_TRUE(keys({Key::S, Key::A, Key::C, Key::V, Key::E}, {.ctrl = true}).empty());  // empty session
  EXPECT_EQ(keys({Key::O}, {.ctrl = true}), (Actions{a::OpenAudioDialog{}}));
  EXPECT_EQ(keys({Key::O}, {.ctrl = true, .shift = true}), (Actions{a::OpenProjectDialog{}}));
  // Undo and redo are pushed even in this fresh session; the key handler does not hold them back
  // when nothing has been done yet.
  EXPECT_EQ(keys({Key::Z, Key::Y, Key::N}, {.ctrl = true}), (Actions{a::Undo{}, a::Redo{}, a::NewSession{}}));
  EXPECT_EQ(keys({Key::Z}, {.ctrl = true, .shift = true}), (Actions{a::Redo{}}));
  // Super is no command key.
  EXPECT_TRUE(keys({Key::Z}, {.super = true}).empty());

  with_selected_note();
  EXPECT_EQ(keys({Key::S, Key::A, Key::C, Key::D, Key::X}, {.ctrl = true}),
            (Actions{a::SaveProject{}, a::SelectAll{}, a::CopyNotes{}, a::DuplicateNotes{}, a::CutNotes{}}));
  EXPECT_EQ(keys({Key::S}, {.ctrl = true, .shift = true}), (Actions{a::SaveProjectAs{}}));
  EXPECT_EQ(keys({Key::E}, {.ctrl = true}), (Actions{a::ShowExport{true}}));
  // The handler opens the dialog in the state itself as well as pushing the action, so the next
  // frame's keys are stopped although no action was applied.
  EXPECT_TRUE(state.export_open);
  // From then on the open dialog stops the keys.
  EXPECT_TRUE(keys({Key::Z}, {.ctrl = true}).empty());
}

// Ctrl pressed and let go within one frame: the frame's state says no Ctrl,
// the press itself was made with it.
TEST_F(KeyTest, AChordLetGoWithinTheFrameStillCounts) {
  app->document.notes = {note("note-1", 1000)};
  h.set_modifiers({});
  h.press_key(Key::S, Modifiers{.ctrl = true});
  EXPECT_EQ(frame(), (Actions{a::SaveProject{}}));
  // The first press sets the frame's state for all its keys.
  h.press_key(Key::L);
  // S is read without Ctrl here, because L came first without it. Plain S needs a selected note
  // and nothing is selected, so only L acts.
  h.press_key(Key::S, Modifiers{.ctrl = true});
  EXPECT_EQ(frame(), (Actions{a::ToggleLoop{}}));
}

TEST_F(KeyTest, PlainKeysOfTheSession) {
  // Without notes Space, Home and L do nothing, while A and F still work.
  EXPECT_EQ(keys({Key::Space, Key::Home, Key::L, Key::A, Key::F}), (Actions{a::ToggleAuditionOnEdit{}, a::FitTimeline{}}));
  with_selected_note();
  // End must seek to the document's own length, so the expected value is computed from it.
  const std::uint64_t length = domain::session_length_ms(app->document);
  EXPECT_EQ(keys({Key::Space, Key::Home, Key::End, Key::OpenBracket, Key::CloseBracket, Key::Q, Key::S, Key::Backspace}),
            (Actions{a::TogglePlay{}, a::Seek{0}, a::Seek{length}, a::SetLoopStart{}, a::SetLoopEnd{}, a::Quantize{},
                     a::SwitchStringSamePitch{0}, a::DeleteNotes{}}));
  // Checked before the Shift form, since the opened shortcuts window would stop the keys after it.
  EXPECT_TRUE(keys({Key::Slash}).empty());
  EXPECT_EQ(keys({Key::Slash}, {.shift = true}), (Actions{a::ShowShortcuts{true}}));
  EXPECT_TRUE(state.shortcuts_open);
}

TEST_F(KeyTest, OpenDialogsAndQuestionsStopEveryKey) {
  with_selected_note();
  // Each round opens exactly one of the startup card, the about window and a pending question. A
  // command key and a plain key are tried against each.
  for (int which = 0; which < 3; ++which) {
    ShellUiState s;
    // Written for each round because a new state has the startup card open by default.
    s.startup_open = which == 0;
    s.about_open = which == 1;
    if (which == 2) s.pending_confirm = ConfirmKind::QuitApp;
    state = s;
    EXPECT_TRUE(keys({Key::Z}, {.ctrl = true}).empty()) << which;
    EXPECT_TRUE(keys({Key::Delete}).empty()) << which;
  }
}

TEST_F(KeyTest, AFocusedTextFieldKeepsItsKeys) {
  with_selected_note();
  const tessel::Id field = tessel::Id::from_text("field");
  std::string text = "12";
  after_keys = [&](tessel::Region& ui) {
    tessel::text_edit_singleline(ui, field, tessel::Rect::from_min_size({10, 10}, {200, 24}), text, {});
  };
  // Focus is requested before the field was ever drawn; the frames that follow let it register.
  // The ASSERT makes sure it really holds the focus, or the Delete check would test something
  // else.
  h.ctx().request_focus(field, true);
  for (int i = 0; i < 3; ++i) frame();
  ASSERT_TRUE(tessel::text_editor_has_focus(h.ctx()));
  EXPECT_TRUE(keys({Key::Delete}).empty());
  EXPECT_EQ(app->document.notes.size(), 1u);
}

TEST_F(KeyTest, AnOpenMenuWalksWithTheArrowsAlone) {
  with_selected_note();
  const tessel::Id menu = tessel::Id::from_text("menu");
  h.ctx().open_popup_at(menu, {10, 10});
  // No real menu is drawn, so the test keeps the popup open by hand in each frame.
  after_keys = [&](tessel::Region& ui) { ui.ctx().keep_popup_open(menu); };
  frame();
  ASSERT_TRUE(h.ctx().any_popup_open());
  // These keys would act on the selected note or the playback if no menu were open. Delete, which
  // a menu has no use for, still reaches the editor.
  EXPECT_TRUE(keys({Key::ArrowDown, Key::ArrowUp, Key::Home, Key::End, Key::Space}).empty());
  EXPECT_EQ(keys({Key::Delete}), (Actions{a::DeleteNotes{}}));

  // A focused slider keeps its own arrows; the others still act.
  after_keys = nullptr;
  // A frame that no longer keeps the popup open lets it close, so it does not take the arrows in
  // the next part.
  frame();
  const tessel::Id slider = tessel::Id::from_text("speed");
  h.ctx().request_focus(slider, true);
  after_keys = [&](tessel::Region& ui) {
    ui.ctx().register_focus_interest(slider);
    ui.ctx().set_focus_keys(slider, tessel::FocusKeys{.horizontal_arrows = true});
  };
  frame();
  // Claiming the horizontal arrows also keeps End from the editor. Down is not claimed and moves
  // the note one string.
  EXPECT_EQ(keys({Key::ArrowRight, Key::End, Key::ArrowDown}), (Actions{a::NudgeSelection{1, 0}}));
}

TEST_F(KeyTest, AClickedButtonLeavesSpaceAndEnterToTheEditor) {
  with_selected_note();
  int clicks = 0;
  tessel::Rect button;
  after_keys = [&](tessel::Region& ui) {
    tessel::ButtonConfig b;
    b.label = "AI Transcribe";
    const tessel::Response r = tessel::show_button(ui, b);
    // The button's place is known only once it has been drawn, hence the frame before the click.
    button = r.rect;
    if (r.clicked()) ++clicks;
  };
  frame();
  h.click(button.center());
  frame();
  ASSERT_EQ(clicks, 1);
  // Focus from the mouse: Space plays and Enter does nothing, the button stays unpressed.
  EXPECT_EQ(keys({Key::Space}), (Actions{a::TogglePlay{}}));
  EXPECT_TRUE(keys({Key::Enter}).empty());
  EXPECT_EQ(clicks, 1);
  // Focus from Tab: the button takes Space and the editor does not.
  h.press_key(Key::Tab);
  frame();
  EXPECT_TRUE(keys({Key::Space}).empty());
  EXPECT_EQ(clicks, 2);
}

// The chooser's action comes before the one that dismisses the card, and the card is also closed
// directly in the state. This is the exception to the rule that the startup card stops the keys.
TEST_F(KeyTest, CtrlOOverTheStartupCardOpensTheChooser) {
  for (const bool shift : {false, true}) {
    state = ShellUiState{};
    ASSERT_TRUE(state.startup_open);
    const Actions expected = shift ? Actions{a::OpenProjectDialog{}, a::DismissStartup{}}
                                   : Actions{a::OpenAudioDialog{}, a::DismissStartup{}};
    EXPECT_EQ(keys({Key::O}, {.ctrl = true, .shift = shift}), expected) << shift;
    EXPECT_FALSE(state.startup_open);
  }
  // Any other dialog over it keeps the keys.
  state = ShellUiState{};
  // With the settings open on top nothing is pushed and the startup card stays open.
  state.settings_open = true;
  EXPECT_TRUE(keys({Key::O}, {.ctrl = true}).empty());
  EXPECT_TRUE(state.startup_open);
}

}  // namespace
}  // namespace mln::app
