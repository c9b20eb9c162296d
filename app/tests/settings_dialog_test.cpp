// The settings dialog in the modal host, through the harness on a windowless
// application: each control pushes its action once, the dispatcher applies
// and saves it, and the dialog shows the result from the next frame on.

#include "app/views/shell/settings_dialog.hpp"

#include "app/views/shell/modal_host.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/state/actions/apply_commands.hpp"
#include "app/state/editor_app.hpp"
#include "app/state/text_catalog.hpp"
#include "app/tests/app_fixture.hpp"
#include "app/tests/dialog_rig.hpp"
#include "tests/support/kit_shapes.hpp"

namespace mln::app {
namespace {

using tessel::AccessRole;

// A missing path or a file that cannot be opened gives an empty string, so a test that searches
// the text fails on its own expectation. Binary mode keeps the bytes as they are on disk, which
// comparing two whole files relies on.
std::string saved_settings() {
  const auto path = settings_file_path();
  std::ifstream in(path.value_or(""), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Joins the dialog harness to a real application: a click becomes an entry in actions, the
// dispatcher applies it to app and the settings file, and the next frame's view is built from the
// changed app.
struct SettingsRig : testing::DialogRig {
  // Declared before app, because members are initialised in declaration order and make_test_app
  // takes the clock.
  testing::FakeClock clock;
  std::unique_ptr<EditorApp> app = testing::make_test_app(clock);

  explicit SettingsRig(tessel::Vec2 screen = {1100.0f, 900.0f}) : DialogRig(screen) {
    app->ui_state.startup_open = false;
    app->ui_state.settings_open = true;
  }
  // A frame as the loop runs it: the pass copy starts from the incoming
  // state, and the pass's actions are applied once at the end.
  std::function<void(tessel::Context&)> ui() {
    // The lambda holds this, so the rig must outlive it. Each call overwrites state, so a test
    // that wants another dialog open has to change app->ui_state, not state.
    return [this](tessel::Context& ctx) {
      state = app->ui_state;
      show_modals(ctx, build_frame_view(*app, {}, true), state, actions);
    };
  }
  const tessel::FrameOutput& step() {
    frame(ui());
    // Applying leaves the list filled, which is why tests can still read rig.actions after step().
    // The following frame starts with an empty list.
    apply_commands(*app, actions);
    return h.last();
  }
  void settle() {
    // Runs whole frames, dispatch included, so the dialog is past its hidden measuring frame
    // before a test looks up controls or clicks.
    for (int i = 0; i < 24; ++i) step();
  }
};

TEST(SettingsDialog, DarkWithAmberKeepsTheAccentAndTheDensity) {
  SettingsRig rig;
  // The last two arguments are appearance and accent: 0 is system, 1 light, 2 dark; for the accent
  // 0 is blue, 1 teal, 2 amber.
  rig.app->theme_setting = tessel::ThemeSetting::make(true, false, 0, 2);  // system, amber
  rig.settle();
  // Teal leads the accent control although the stored numbering starts with blue.
  std::vector<std::string> segments;
  for (const auto& n : rig.h.last().access_nodes) {
    if (n.role == AccessRole::RadioButton) segments.push_back(n.label);
  }
  EXPECT_EQ(segments, (std::vector<std::string>{"System", "Light", "Dark", "Teal", "Blue", "Amber", "Graphite", "Em7",
                                                "1m7"}));
  EXPECT_EQ(rig.node(AccessRole::RadioButton, "Amber").selected, true);
  EXPECT_EQ(rig.node(AccessRole::RadioButton, "System").selected, true);

  rig.click(AccessRole::RadioButton, "Dark");
  rig.step();
  // Only the appearance moves, from 0 to 2. The action carries the whole theme setting, so the
  // accent and the density have to be copied from the current one or a click on Dark would reset
  // them.
  const tessel::ThemeSetting dark_amber = tessel::ThemeSetting::make(true, false, 2, 2);
  EXPECT_EQ(rig.actions, (std::vector<AppAction>{actions::SetAppearance{dark_amber}}));
  EXPECT_EQ(rig.app->theme_setting, dark_amber);
  EXPECT_NE(saved_settings().find("\"appearance\": \"dark\",\n    \"accent\": \"amber\""), std::string::npos)
      << saved_settings();
  // Shown from the next frame on, and pushed only in the frame it changed.
  rig.step();
  EXPECT_TRUE(rig.actions.empty());
  EXPECT_EQ(rig.node(AccessRole::RadioButton, "Dark").selected, true);
}

TEST(SettingsDialog, GermanChangesEveryTextOnTheNextFrameAndIsSaved) {
  SettingsRig rig;
  rig.settle();
  rig.click(AccessRole::ComboBox, "English");
  // One frame handles the click on the combo box and another lets the opened list be found by its
  // entries.
  rig.step();
  rig.step();
  rig.click(AccessRole::ListItem, "Deutsch");
  rig.step();
  EXPECT_EQ(rig.actions, (std::vector<AppAction>{actions::SetLanguage{Language::De}}));
  EXPECT_NE(saved_settings().find("\"locale\": \"De\""), std::string::npos);

  // Reads one frame after the change was applied, since the frame that pushed the action was still
  // drawn in English.
  const auto german = test::painted_texts(rig.step());
  const auto shown = [&](std::string_view key) {
    const std::string_view de = app_text(static_cast<std::uint8_t>(tessel::Language::De), key);
    return std::find(german.begin(), german.end(), de) != german.end();
  };
  for (const std::string_view key :
       {"settings.title", "settings.sec_appearance", "settings.sec_workflow", "settings.sec_about",
        "menu.theme_sub", "settings.theme_desc", "menu.accent_sub", "accent.teal", "theme.dark", "settings.lang_label",
        "menu.chord_sub", "menu.follow_playhead", "menu.audition_toggle", "menu.auto_separate", "menu.about",
        "common.done"}) {
    EXPECT_TRUE(shown(key)) << key;
  }
  for (const std::string& text : german) {
    for (const tessel::CatalogEntry& e : app_catalog_english()) {
      // An English text counts as a leftover only if its German differs, so words spelled alike in
      // both languages pass.
      if (e.text == text && e.text != app_text(static_cast<std::uint8_t>(tessel::Language::De), e.key)) {
        ADD_FAILURE() << "still English: " << text;
      }
    }
  }
}

TEST(SettingsDialog, TheLanguageListKeepsSpanishBeforeFrenchAndShowsSpanishAsCurrent) {
  SettingsRig rig;
  // Set directly and not through an action, so the test covers only the display and writes no
  // file.
  rig.app->settings.locale = Language::Es;
  rig.settle();
  rig.click(AccessRole::ComboBox, "Español");
  rig.step();
  rig.step();
  std::vector<std::string> listed;
  for (const auto& n : rig.h.last().access_nodes) {
    if (n.role == AccessRole::ListItem) listed.push_back(n.label);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"English", "简体中文", "繁體中文", "日本語", "한국어", "Deutsch", "Español",
                                              "Français", "Português", "Русский"}));
}

TEST(SettingsDialog, FollowPlayheadHereAndInTheViewMenuSavesTheSameFile) {
  std::string from_dialog;
  {
    SettingsRig rig;
    rig.settle();
    rig.click(AccessRole::CheckBox, "Follow Playhead");
    rig.step();
    EXPECT_EQ(rig.actions, (std::vector<AppAction>{actions::ToggleFollowPlayhead{}}));
    EXPECT_FALSE(rig.app->document.follow_playhead);
    rig.step();
    EXPECT_EQ(rig.node(AccessRole::CheckBox, "Follow Playhead").selected, false);
    from_dialog = saved_settings();
  }
  // The second application must start from the defaults too. With the file left in place it would
  // load follow playhead as false, toggle it to true, and save something different from the
  // dialog.
  std::filesystem::remove(*settings_file_path());
  testing::FakeClock clock;
  auto app = testing::make_test_app(clock);
  apply_action(*app, actions::ToggleFollowPlayhead{});  // what the View menu's row pushes
  EXPECT_EQ(saved_settings(), from_dialog);
  EXPECT_NE(from_dialog.find("\"followPlayhead\": false"), std::string::npos);
}

TEST(SettingsDialog, TheOtherTogglesAndTheChordRowPushTheirActions) {
  SettingsRig rig;
  rig.settle();
  rig.click(AccessRole::CheckBox, "Audition Bass on Edit");
  rig.step();
  // Comparing the whole list also shows that the action of the previous click is not pushed again.
  EXPECT_EQ(rig.actions, (std::vector<AppAction>{actions::ToggleAuditionOnEdit{}}));
  rig.click(AccessRole::CheckBox, "Separate Bass Stem (HTDemucs)");
  rig.step();
  EXPECT_EQ(rig.actions, (std::vector<AppAction>{actions::ToggleAutoSeparate{}}));
  rig.click(AccessRole::RadioButton, "1m7");
  rig.step();
  EXPECT_EQ(rig.actions, (std::vector<AppAction>{actions::SetChordDisplay{ChordDisplay::Degree}}));
  // The values in app are already changed here; the extra frame is for the selected state of the
  // radio button, which comes from the next view.
  rig.step();
  EXPECT_FALSE(rig.app->settings.audition_on_edit);
  EXPECT_FALSE(rig.app->settings.auto_separate_bass);
  EXPECT_TRUE(rig.app->document.show_degrees);
  EXPECT_EQ(rig.node(AccessRole::RadioButton, "1m7").selected, true);
}

TEST(SettingsDialog, InANarrowWindowTheRowsStackAndStillWork) {
  SettingsRig rig({480.0f, 900.0f});
  rig.settle();
  // The control sits under its title, not beside it.
  const tessel::Rect light = rig.node(AccessRole::RadioButton, "Light").rect;
  const tessel::Rect system = rig.node(AccessRole::RadioButton, "System").rect;
  // Beside its title the control would start further right; in a window 480 wide, a left edge
  // under 120 puts it in the first quarter.
  EXPECT_LT(system.left(), 120.0f);
  rig.click(AccessRole::RadioButton, "Light");
  rig.step();
  EXPECT_GT(light.left(), system.left());
  // Light is 1, and the accent 1 is the default teal, which the click must leave alone.
  EXPECT_EQ(rig.actions, (std::vector<AppAction>{actions::SetAppearance{tessel::ThemeSetting::make(true, false, 1, 1)}}));
}

TEST(SettingsDialog, EscapeAndDoneCloseAndChangeNoPreference) {
  for (const bool escape : {true, false}) {
    SettingsRig rig;
    rig.settle();
    // This is an empty string when no file exists yet, so the later comparison also shows that
    // closing does not create one.
    const std::string before = saved_settings();
    if (escape) {
      rig.h.press_key(tessel::Key::Escape);
    } else {
      rig.click(AccessRole::Button, "Done");
    }
    rig.step();
    EXPECT_EQ(rig.actions, (std::vector<AppAction>{actions::ShowSettings{false}})) << escape;
    EXPECT_FALSE(rig.app->ui_state.settings_open);
    EXPECT_EQ(saved_settings(), before);
  }
}

TEST(SettingsDialog, TheAboutRowOpensTheAboutDialogInTheSamePass) {
  SettingsRig rig;
  rig.settle();
  const auto texts = test::painted_texts(rig.h.last());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Marrowline v0.1.14"), texts.end());
  EXPECT_TRUE(rig.nodes(AccessRole::Button, "Copy Info").empty());
  rig.click(AccessRole::Button, "About Marrowline");
  // Uses frame() and not step(), so nothing is dispatched and rig.state still shows what the pass
  // itself did to its copy.
  rig.frame(rig.ui());
  // The order matters: settings is closed before about is opened, and both changes are already in
  // the pass copy below.
  EXPECT_EQ(rig.actions, (std::vector<AppAction>{actions::ShowSettings{false}, actions::ShowAbout{true}}));
  EXPECT_FALSE(rig.state.settings_open);
  EXPECT_TRUE(rig.state.about_open);
  // The about dialog ran in the same pass: its controls are laid out (its
  // painting starts after the kit's hidden measuring frame).
  EXPECT_EQ(rig.nodes(AccessRole::Button, "Copy Info").size(), 1u);
}

}  // namespace
}  // namespace mln::app
