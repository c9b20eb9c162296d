// The modal host: which dialog each flag shows, and the actions each answer
// pushes; the startup dialog's options and recent files; the reference
// dialogs' contents and the settings dialog's about row.

#include "app/views/shell/modal_host.hpp"

#include <gtest/gtest.h>

#include "app/state/product_links.hpp"
#include "app/state/recent_files.hpp"
#include "app/state/text_catalog.hpp"
#include "app/tests/shell_rig.hpp"
#include "app/views/shell/reference_dialogs.hpp"
#include "app/views/shell/startup_dialog.hpp"
#include "kit/tessel/dialogs/about_links.hpp"
#include "kit/tessel/dialogs/shortcuts.hpp"
#include "kit/tessel/dialogs/texts.hpp"
#include "kit/tessel/theme/ui_fonts.hpp"
#include "kit/tessel/ui/areas.hpp"
#include "tests/support/kit_shapes.hpp"

namespace mln::app {
namespace {

using testing::ShellRig;

// Feeds the rig's own view and state to show_modals. The state goes both ways: its flags choose
// the dialog, and an answer lowers or raises them during the same call.
void modals(ShellRig& rig, tessel::Context& ctx, std::vector<AppAction>& actions) {
  show_modals(ctx, rig.view, rig.state, actions);
}

// Startup closed, and only `open` (if any) shown.
void only(ShellRig& rig, bool ShellUiState::*open) {
  // A fresh rig has the startup dialog open, as the first test relies on, so it must be closed
  // before another dialog is tested. Passing nullptr leaves every flag as it was, for tests that
  // drive a question through pending_confirm.
  rig.state.startup_open = false;
  if (open) rig.state.*open = true;
}

// The returned callable holds the rig by reference, so it must not outlive it. Both settle and
// frame take it as the content to draw.
auto host(ShellRig& rig) {
  return [&rig](tessel::Context& ctx, std::vector<AppAction>& a) { modals(rig, ctx, a); };
}

// Compares whole painted strings, not parts of them, so a text split over several shapes or with
// extra characters around it does not count.
bool painted(const tessel::FrameOutput& out, std::string_view text) {
  for (const std::string& t : test::painted_texts(out)) {
    if (t == text) return true;
  }
  return false;
}

// Shows the pattern the dialog tests share: settle until the dialog is drawn, queue a click, then
// run one frame and take its actions. The order is part of the check, as the option's own action
// must come before the dismissal.
TEST(ModalHost, StartupOptionPushesItsActionThenDismiss) {
  ShellRig rig;
  rig.settle(host(rig));
  EXPECT_TRUE(painted(rig.h.last(), "Marrowline Studio"));
  rig.click("Open Audio");
  const auto pushed = rig.frame(host(rig));
  EXPECT_EQ(pushed, (std::vector<AppAction>{actions::OpenAudioDialog{}, actions::DismissStartup{}}));
  EXPECT_FALSE(rig.state.startup_open);
}

TEST(ModalHost, StartupClosesByEscapeAndByItsFooter) {
  for (const bool footer : {false, true}) {
    // Each way of closing needs a fresh rig, because the first one lowers startup_open for good.
    ShellRig rig;
    rig.settle(host(rig));
    if (footer) {
      // The footer's Close is the last one drawn; the header's comes first.
      rig.click("Close");
    } else {
      rig.h.press_key(tessel::Key::Escape);
    }
    // The list must match exactly, so closing pushes the dismissal and nothing else.
    EXPECT_EQ(rig.frame(host(rig)), std::vector<AppAction>{actions::DismissStartup{}}) << footer;
    EXPECT_FALSE(rig.state.startup_open);
  }
}

// Covers the list both empty and overfull. With six paths stored, the first four are offered in
// their stored order and the last two are left out.
TEST(ModalHost, StartupRecentFiles) {
  ShellRig rig;
  rig.settle(host(rig));
  EXPECT_EQ(rig.count("Recent Sessions"), 0u) << "no list, no heading";

  // Mixes upper-case extensions with a backslash path, so labels must be cut at either kind of
  // separator and keep their letter case.
  rig.recent = {"/m/X.MLNPROJ", "C:\\Music\\Song.WAV", "/m/old.json", "/m/d.flac", "/m/e.wav", "/m/f.wav"};
  rig.settle(host(rig));
  EXPECT_EQ(rig.count("Recent Sessions"), 1u);
  for (const char* label : {"X.MLNPROJ", "Song.WAV", "old.json", "d.flac"}) EXPECT_EQ(rig.count(label), 1u) << label;
  EXPECT_EQ(rig.count("e.wav") + rig.count("f.wav"), 0u) << "four are offered";

  // The label is only the file name, but the action must carry the full stored path. The
  // upper-case extension still has to be recognised as a project.
  rig.click("X.MLNPROJ");
  EXPECT_EQ(rig.frame(host(rig)), (std::vector<AppAction>{actions::OpenProjectPath{"/m/X.MLNPROJ"},
                                                           actions::DismissStartup{}}));
}

TEST(ModalHost, RecentHeadingIsSmallStrongAndWeak) {
  ShellRig rig;
  // The expected heading font names the emphasis family, so the UI fonts are installed before the
  // first frame is drawn.
  tessel::install_ui_fonts(rig.h.ctx());
  rig.recent = {"/m/a.wav"};
  rig.settle(host(rig));
  const tessel::Theme theme = tessel::context_theme(rig.h.ctx());
  // Stays empty if the heading is never painted. Without it the loop could finish with no check
  // made and the test would still pass.
  std::optional<tessel::Color32> heading;
  for (const auto& t : test::shapes_of<tessel::TextShape>(rig.h.last())) {
    if (t.shape.galley->text == "Recent Sessions") {
      heading = t.shape.color;
      EXPECT_EQ(t.shape.galley->font, (tessel::FontId{11.0f, {std::string(tessel::emphasis_family)}}));
    }
  }
  ASSERT_TRUE(heading.has_value());
  EXPECT_EQ(*heading, theme.text_muted) << "the muted colour of a heading, not body text";
  // Guards the check above: if both theme colours were equal, it could not tell a heading from
  // body text.
  EXPECT_NE(theme.text_muted, theme.text);
}

// Project or audio is decided by the extension, ignoring case: .mlnproj and .json open as
// projects, the other paths here as audio. A path ending in a separator has no file name, so its
// label is empty and it falls to audio.
TEST(ModalHost, RecentFileLabelsAndWhatTheyOpen) {
  struct Case {
    std::string_view path, label;
    bool project;
  };
  for (const Case c : {Case{"C:\\Music\\Song.WAV", "Song.WAV", false}, {"/home/u/Groove.MLNPROJ", "Groove.MLNPROJ", true},
                       {"/home/u/old.json", "old.json", true}, {"plain.mp3", "plain.mp3", false},
                       {"/home/u/folder/", "", false}}) {
    EXPECT_EQ(recent_file_label(c.path), c.label) << c.path;
    const AppAction a = recent_file_action(c.path);
    // Built from the untouched text, so the action is shown to carry the path as stored rather
    // than a shortened or normalised one.
    const std::filesystem::path stored{std::string(c.path)};
    EXPECT_EQ(a, c.project ? AppAction{actions::OpenProjectPath{stored}} : AppAction{actions::OpenAudioPath{stored}})
        << c.path;
  }
}

// The flags change at once, but the shortcuts dialog's turn in this pass is already over when the
// about dialog raises its flag. It therefore appears only after a further frame.
TEST(ModalHost, AboutShortcutsButtonOpensShortcutsFromTheNextFrame) {
  ShellRig rig;
  only(rig, &ShellUiState::about_open);
  rig.settle(host(rig));
  rig.click("Shortcuts");
  const auto pushed = rig.frame(host(rig));
  // The about dialog is closed before the shortcuts are opened, and handlers see the actions in
  // that order.
  EXPECT_EQ(pushed, (std::vector<AppAction>{actions::ShowAbout{false}, actions::ShowShortcuts{true}}));
  EXPECT_FALSE(rig.state.about_open);
  EXPECT_TRUE(rig.state.shortcuts_open);
  EXPECT_FALSE(painted(rig.h.last(), "Keyboard Shortcuts")) << "step 4 has run already";
  rig.settle(host(rig));
  EXPECT_TRUE(painted(rig.h.last(), "Keyboard Shortcuts"));
}

// The host lowers the flag itself in the same frame and also pushes the action, so the dialog does
// not wait for the action to be handled.
TEST(ModalHost, ShortcutsEscapeClosesIt) {
  ShellRig rig;
  only(rig, &ShellUiState::shortcuts_open);
  rig.settle(host(rig));
  rig.h.press_key(tessel::Key::Escape);
  EXPECT_EQ(rig.frame(host(rig)), std::vector<AppAction>{actions::ShowShortcuts{false}});
  EXPECT_FALSE(rig.state.shortcuts_open);
}

TEST(ModalHost, UnsavedQuestionAnswers) {
  struct Case {
    ConfirmKind kind;
    bool discard;
    AppAction expected;
    // Label of the button that gives up the edits. Cases that leave it out get this default, and
    // ReplaceEdits names its own.
    std::string_view discard_label = "Discard Changes";
  };
  // Only the first entry spells out Case, and the braces after it take their type from that one.
  // Discarding maps to a different action for each kind, while Escape gives CancelConfirm for both
  // kinds tried.
  for (const Case& c : {Case{ConfirmKind::QuitApp, true, actions::ConfirmQuit{}},
                       {ConfirmKind::QuitApp, false, actions::CancelConfirm{}},
                       {ConfirmKind::OpenPending, true, actions::ConfirmOpenPending{}},
                       {ConfirmKind::DemoGroove, true, actions::ConfirmDemoGroove{}},
                       {ConfirmKind::NewEmptySession, true, actions::ConfirmNewSession{}},
                       {ConfirmKind::ReplaceEdits, true, actions::ConfirmTranscribe{}, "Replace"},
                       {ConfirmKind::ReplaceEdits, false, actions::CancelConfirm{}}}) {
    ShellRig rig;
    only(rig, nullptr);
    // The question is driven by this value rather than by an open flag, which is why every dialog
    // flag stays down here.
    rig.state.pending_confirm = c.kind;
    rig.settle(host(rig));
    if (c.discard) {
      rig.click(c.discard_label);
    } else {
      rig.h.press_key(tessel::Key::Escape);
    }
    EXPECT_EQ(rig.frame(host(rig)), std::vector<AppAction>{c.expected}) << static_cast<int>(c.kind);
    // Must be reset in the frame that takes the answer. Otherwise the same question would be drawn
    // again and could be answered twice.
    EXPECT_EQ(rig.state.pending_confirm, ConfirmKind::None);
  }
}

// The demo groove and the new empty session share one question, since both start a new document.
// None maps to no value, so no question is drawn.
TEST(ModalHost, QuestionKindsAndTheirTitles) {
  EXPECT_EQ(decision_kind_for(ConfirmKind::OpenPending), tessel::DecisionKindTag::OpenOther);
  EXPECT_EQ(decision_kind_for(ConfirmKind::QuitApp), tessel::DecisionKindTag::CloseProduct);
  EXPECT_EQ(decision_kind_for(ConfirmKind::DemoGroove), tessel::DecisionKindTag::NewDocument);
  EXPECT_EQ(decision_kind_for(ConfirmKind::NewEmptySession), tessel::DecisionKindTag::NewDocument);
  EXPECT_EQ(decision_kind_for(ConfirmKind::None), std::nullopt);

  // ReplaceEdits has no tag check above, so its own title is what sets it apart from the save
  // questions.
  for (const auto& [kind, title] : {std::pair{ConfirmKind::OpenPending, "Save changes before opening another file?"},
                                    {ConfirmKind::NewEmptySession, "Save changes before starting a new document?"},
                                    {ConfirmKind::QuitApp, "Save changes before closing Marrowline?"},
                                    {ConfirmKind::ReplaceEdits, "Replace your edits?"}}) {
    ShellRig rig;
    only(rig, nullptr);
    rig.state.pending_confirm = kind;
    rig.settle(host(rig));
    EXPECT_TRUE(painted(rig.h.last(), title)) << title;
  }
}

// Startup is left open as well, so three dialog flags are up at once and still neither answer
// button of a question may be painted.
TEST(ModalHost, NoQuestionWithoutAPendingConfirmation) {
  ShellRig rig;
  rig.state.about_open = true;
  rig.state.shortcuts_open = true;
  rig.settle(host(rig));
  EXPECT_FALSE(painted(rig.h.last(), "Discard Changes"));
  EXPECT_FALSE(painted(rig.h.last(), "Keep Editing"));
}

// Calls settle_confirm without drawing, as this outcome cannot be reached by clicking. Pending
// changes nothing, so the question stays up. Save is treated like a refusal: it pushes
// CancelConfirm and clears the kind, so the app does not quit.
TEST(ModalHost, SaveIsNeverOfferedAndCountsAsCancel) {
  ShellUiState state;
  state.pending_confirm = ConfirmKind::QuitApp;
  std::vector<AppAction> pushed;
  settle_confirm(tessel::DecisionOutcome::Pending, state, pushed);
  EXPECT_TRUE(pushed.empty());
  EXPECT_EQ(state.pending_confirm, ConfirmKind::QuitApp);
  settle_confirm(tessel::DecisionOutcome::Save, state, pushed);
  EXPECT_EQ(pushed, std::vector<AppAction>{actions::CancelConfirm{}});
  EXPECT_EQ(state.pending_confirm, ConfirmKind::None);
}

// Pins the size of each category and the place of one row, so adding, removing or moving a
// shortcut means updating these numbers. The search ignores case: "cmd" finds the rows written
// with "Cmd".
TEST(ReferenceDialogs, ShortcutsTableAndTheCmdSearch) {
  const auto categories = shortcut_categories(app_catalog(Language::En));
  ASSERT_EQ(categories.size(), 3u);
  EXPECT_EQ(categories[0].rows.size(), 3u);
  EXPECT_EQ(categories[1].rows.size(), 7u);
  EXPECT_EQ(categories[2].rows.size(), 2u);
  EXPECT_EQ(categories[0].title, "Playback");
  EXPECT_EQ(categories[1].rows[5].keys, "Cmd+Z");
  EXPECT_EQ(tessel::filter_shortcuts(categories, "cmd", std::nullopt).shown, 4u);
  // Texts follow the language.
  EXPECT_NE(shortcut_categories(app_catalog(Language::De))[1].title, categories[1].title);
}

// The facts list is built from the links handed in. Without a product page it is empty, and with
// one it holds a single Website row whose value is the address itself. The version is fixed text
// here and has to change with the product's version.
TEST(ReferenceDialogs, AboutFactsFollowTheBuildsProductPage) {
  const tessel::Catalog en = app_catalog(Language::En);
  tessel::AboutDialog plain = about_dialog_descriptor(en, tessel::dark_theme(), {});
  EXPECT_TRUE(plain.facts.empty());
  EXPECT_EQ(plain.product_name, "Marrowline");
  EXPECT_EQ(plain.version, "0.1.14");
  EXPECT_FALSE(plain.show_notices);
  EXPECT_TRUE(plain.show_shortcuts);
  const tessel::AboutDialog linked =
      about_dialog_descriptor(en, tessel::dark_theme(), {{{"marrowline", "https://example.test/marrowline"}}, "", ""});
  ASSERT_EQ(linked.facts.size(), 1u);
  EXPECT_EQ(linked.facts[0].label, "Website");
  EXPECT_EQ(linked.facts[0].value, "https://example.test/marrowline");
  EXPECT_EQ(linked.links.product_page_url("marrowline"), "https://example.test/marrowline");
}

TEST(ReferenceDialogs, OnlySecureBuildAddressesAreUsed) {
  const tessel::ProductLinks none = product_links("", "", "");
  EXPECT_TRUE(none.pages.empty());
  EXPECT_TRUE(none.maker_home.empty());
  // One call covers three outcomes. The page has the wrong scheme, the home address is kept
  // unchanged, and the privacy address is a bare scheme with no host, which counts as no address.
  const tessel::ProductLinks mixed = product_links("http://example.test/p", "https://example.test/", "https://");
  EXPECT_TRUE(mixed.pages.empty()) << "plain http is dropped";
  EXPECT_EQ(mixed.maker_home, "https://example.test/");
  EXPECT_TRUE(mixed.maker_privacy.empty());
  const tessel::ProductLinks page = product_links("https://example.test/marrowline", "", "");
  EXPECT_EQ(page.pages.at("marrowline"), "https://example.test/marrowline");
}

// Unlike the step from about to shortcuts, this one has no frame of delay: the settings row is
// drawn before the modals, so the flag it raises is seen by show_modals in the same pass.
TEST(ReferenceDialogs, SettingsAboutRowShowsAboutInTheSamePass) {
  ShellRig rig;
  only(rig, nullptr);
  rig.state.settings_open = true;
  const tessel::Catalog en = app_catalog(Language::En);
  auto ui = [&](tessel::Context& ctx, std::vector<AppAction>& actions) {
    // Stands in for the settings dialog, with just the row under test in it. It must be drawn
    // before show_modals, or the about dialog would appear a frame late.
    tessel::show_central_panel(ctx, tessel::Id::from_text("settings-stand-in"), tessel::Color32{},
                               [&](tessel::Region& r) {
                                 // Once the click lowers settings_open, the row is no longer
                                 // drawn, as with a real dialog that has closed.
                                 if (rig.state.settings_open) settings_about_row(r, en, rig.state, actions);
                               });
    show_modals(ctx, rig.view, rig.state, actions);
  };
  rig.settle(ui);
  // The version line may show up as an accessibility node or as painted text, and either is
  // accepted.
  ASSERT_TRUE(rig.node("Marrowline v0.1.14").has_value() || painted(rig.h.last(), "Marrowline v0.1.14"));
  rig.click("About Marrowline");
  const auto pushed = rig.frame(ui);
  EXPECT_EQ(pushed, (std::vector<AppAction>{actions::ShowSettings{false}, actions::ShowAbout{true}}));
  EXPECT_FALSE(rig.state.settings_open);
  EXPECT_TRUE(rig.state.about_open);
  EXPECT_TRUE(painted(rig.h.last(), "About Marrowline")) << "the about dialog shows in the same pass";
}

}  // namespace
}  // namespace mln::app
