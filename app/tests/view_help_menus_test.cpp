// The View and Help menus through the harness: appearance and accent rows
// keep the other setting bytes, the rows' order, language and chord checks,
// and the Help menu's rows with the updater's first.

#include <algorithm>

#include <gtest/gtest.h>

#include "app/tests/app_fixture.hpp"
#include "app/tests/menu_host.hpp"
#include "kit/update/update_controller.hpp"

namespace mln::app {
namespace {

using testing::MenuHost;
using testing::T;

// The labels among `labels` shown in the last frame, top to bottom.
std::vector<std::string> shown_in_order(const MenuHost& m, std::initializer_list<std::string_view> labels) {
  // The nodes are copied so they can be sorted by their top edge. The order of `labels` plays no
  // part in the result, a label that is not on screen is simply missing from it, and one shown
  // twice appears twice.
  std::vector<tessel::AccessNode> found;
  for (const tessel::AccessNode& n : m.h.last().access_nodes) {
    if (std::find(labels.begin(), labels.end(), n.label) != labels.end()) found.push_back(n);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.rect.min.y < b.rect.min.y; });
  std::vector<std::string> out;
  for (const auto& n : found) out.push_back(n.label);
  return out;
}

// Leaves the View menu open with the submenu showing. The frames are settled first because a title
// must have been laid out before it can be clicked; the submenu opens on hover, without a click.
void open_view_sub(MenuHost& m, std::string_view sub) {
  m.settle();
  m.open(T("menu.view"));
  m.hover(sub);
}

TEST(ViewMenu, AppearanceRowsInMenuOrderKeepAccentDensityAndMotion) {
  MenuHost m;
  // Comfortable density, reduced motion, system appearance, graphite accent.
  m.view.theme_setting = tessel::ThemeSetting::make(true, true, 0, 3);
  open_view_sub(m, T("menu.theme_sub"));
  EXPECT_EQ(shown_in_order(m, {T("theme.system"), T("theme.dark"), T("theme.light")}),
            (std::vector<std::string>{"System", "Dark", "Light"}));
  EXPECT_TRUE(m.checked(T("theme.system")));
  m.choose(T("theme.dark"));
  // Only the third value may change, from 0 to 2. Dark is the second row but is stored as 2, so a
  // row's position is not the number to store.
  EXPECT_EQ(m.actions, std::vector<AppAction>{actions::SetAppearance{tessel::ThemeSetting::make(true, true, 2, 3)}});
}

TEST(ViewMenu, AccentRowsInMenuOrderKeepTheAppearance) {
  MenuHost m;
  m.view.theme_setting = tessel::ThemeSetting::make(false, true, 1, 0);
  open_view_sub(m, T("menu.accent_sub"));
  EXPECT_EQ(shown_in_order(m, {T("accent.teal"), T("accent.blue"), T("accent.amber"), T("accent.graphite")}),
            (std::vector<std::string>{"Teal", "Blue", "Amber", "Graphite"}));
  // Accent 0 is Blue, although Teal is the first row; here too the rows and the stored numbers are
  // ordered differently.
  EXPECT_TRUE(m.checked(T("accent.blue")));
  EXPECT_FALSE(m.checked(T("accent.teal")));
  m.choose(T("accent.amber"));
  EXPECT_EQ(m.actions, std::vector<AppAction>{actions::SetAppearance{tessel::ThemeSetting::make(false, true, 1, 2)}});
}

TEST(ViewMenu, TheSettingsLocaleIsCheckedAndAnotherIsChosenByIndex) {
  MenuHost m;
  m.view.locale = Language::Es;
  m.settle();
  // The menus are drawn in Spanish here, so their labels are looked up through the host's locale.
  // The language rows carry each language's own name and are matched as plain text.
  m.open(m.text("menu.view"));
  m.hover(m.text("menu.language_sub"));
  EXPECT_TRUE(m.checked("Español"));
  EXPECT_FALSE(m.checked("English"));
  m.choose("Français");
  ASSERT_EQ(m.actions.size(), 1u);
  const auto* chosen = std::get_if<actions::SetLanguage>(&m.actions[0]);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->locale, Language::Fr);
}

TEST(ViewMenu, ChoosingALanguageRenamesEveryMenuTitleTheNextFrame) {
  testing::FakeClock clock;
  tessel::Harness h(tessel::HarnessSpec{.screen_size = {1340.0f, 860.0f}});
  auto app = testing::make_windowed_test_app(h, clock);
  app->ui_state.startup_open = false;
  // Gives the middle of the first node with this label in the last frame. A missing label fails
  // the test, so a bare call also serves as a check that the label is shown.
  auto centre = [&](std::string_view label) {
    for (const tessel::AccessNode& n : h.last().access_nodes) {
      if (n.label == label) return n.rect.center();
    }
    ADD_FAILURE() << "no row " << label;
    return tessel::Vec2{};
  };
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) testing::run_app_frame(h, *app);
  };
  frames(2);
  h.click(centre(T("menu.view")));
  frames(3);
  h.move_pointer(centre(T("menu.language_sub")));
  frames(3);
  h.click(centre("日本語"));
  frames(1);
  EXPECT_EQ(app->settings.locale, Language::Ja) << "applied at the end of the frame it was chosen in";
  // The menu bar of the frame before was drawn ahead of the change, so the new titles need one
  // more frame.
  frames(1);
  const std::uint8_t ja = static_cast<std::uint8_t>(tessel::Language::Ja);
  for (std::string_view key : {"menu.file", "menu.edit", "menu.playback", "menu.analysis", "menu.view", "menu.help"}) {
    // The translation must differ from the English title, or the lookup after it would pass on a
    // menu bar that was never renamed.
    EXPECT_NE(app_text(ja, key), T(key));
    centre(app_text(ja, key));
  }
}

TEST(ViewMenu, ARowChosenInADiscardedPassActsOnceAtTheEndOfTheFrame) {
  testing::FakeClock clock;
  tessel::Harness h(tessel::HarnessSpec{.screen_size = {1340.0f, 860.0f}, .max_passes = 2});
  auto app = testing::make_windowed_test_app(h, clock);
  app->ui_state.startup_open = false;
  ASSERT_TRUE(app->document.follow_playhead);
  // The same lookup as in the test above, for this test's own harness.
  auto centre = [&](std::string_view label) {
    for (const tessel::AccessNode& n : h.last().access_nodes) {
      if (n.label == label) return n.rect.center();
    }
    ADD_FAILURE() << "no row " << label;
    return tessel::Vec2{};
  };
  for (int i = 0; i < 2; ++i) testing::run_app_frame(h, *app);
  h.click(centre(T("menu.view")));
  for (int i = 0; i < 3; ++i) testing::run_app_frame(h, *app);
  h.click(centre(T("menu.follow_playhead")));
  const tessel::FrameOutput out = h.run([&](tessel::Context& ctx) {
    // The click waits in the harness until this run, whose first pass is thrown away on purpose.
    // app_logic runs in that pass alone, while app_ui draws the menu in both, so acting on the row
    // in each pass would switch following off and on again.
    if (ctx.pass_nr() == 0) {
      app_logic(*app, ctx);
      ctx.request_discard("test");
    }
    app_ui(*app, ctx);
  });
  EXPECT_EQ(out.passes, 2);
  EXPECT_FALSE(app->document.follow_playhead) << "toggled once, not twice";
}

TEST(ViewMenu, ExactlyOneChordNotationRowIsChecked) {
  for (const bool degrees : {false, true}) {
    MenuHost m;
    m.document.show_degrees = degrees;
    open_view_sub(m, T("menu.chord_sub"));
    // Two booleans that differ mean that exactly one row is checked.
    EXPECT_NE(m.checked(T("chord.symbols")), m.checked(T("chord.degrees"))) << degrees;
    EXPECT_EQ(m.checked(T("chord.degrees")), degrees);
  }
}

TEST(ViewMenu, FitWholeTrackIsOnInAnEmptySession) {
  MenuHost m;
  m.settle();
  m.open(T("menu.view"));
  EXPECT_TRUE(m.enabled(T("menu.fit_timeline")));
  m.choose(T("menu.fit_timeline"));
  EXPECT_EQ(m.actions, std::vector<AppAction>{actions::FitTimeline{}});
}

TEST(HelpMenu, TheUpdateRowComesFirstAndTheDialogRowsSetTheirFlags) {
  MenuHost m;
  auto controller = std::make_shared<update::UpdateController>(update::UpdateControllerState{},
                                                               update::UpdateControllerSpec{}, RepaintNotifier([] {}));
  // The Help menu finds the controller in the kit's memory under this key, so it goes in before
  // the first frame. The test keeps its own pointer to read the dialog's state at the end.
  m.h.memory().insert_temp(update::update_controller_key(), controller);
  m.settle();
  m.open(T("menu.help"));
  EXPECT_EQ(shown_in_order(m, {"Software Update", T("menu.settings"), T("menu.shortcuts"), T("menu.about")}),
            (std::vector<std::string>{"Software Update", "Settings…", "Keyboard Shortcuts…", "About Marrowline"}));
  // Closes the menu again, so that the first open in the loop below starts from a closed one.
  m.h.press_key(tessel::Key::Escape);
  m.settle();

  struct Case {
    std::string_view row;
    // A pointer to member lets one loop check a different flag for each row.
    bool ShellUiState::*flag;
    AppAction action;
  };
  const Case cases[] = {{T("menu.settings"), &ShellUiState::settings_open, actions::ShowSettings{true}},
                        {T("menu.shortcuts"), &ShellUiState::shortcuts_open, actions::ShowShortcuts{true}},
                        {T("menu.about"), &ShellUiState::about_open, actions::ShowAbout{true}}};
  for (const Case& c : cases) {
    m.open(T("menu.help"));
    m.choose(c.row);
    EXPECT_TRUE(m.state.*c.flag) << c.row;
    // Comparing with a list of one also shows that the action of the previous row is gone.
    EXPECT_EQ(m.actions, std::vector<AppAction>{c.action}) << c.row;
    m.settle();
  }

  m.open(T("menu.help"));
  m.choose("Software Update");
  EXPECT_TRUE(controller->snapshot().dialog_open);
  // The update row opens its dialog through the controller itself, so no action reaches the app.
  EXPECT_TRUE(m.actions.empty());
}

}  // namespace
}  // namespace mln::app
