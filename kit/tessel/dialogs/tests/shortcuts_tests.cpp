/*
 * Checks the shortcut reference at two levels: the plain functions that filter, rename and split
 * keys and compute sizes, then the dialog itself, drawn in a test harness. Both start from the
 * same sample categories, so the expected counts follow from that list. A dialog test gives input,
 * runs one or more frames through the rig's ui() closure, and only then looks at the drawn texts
 * or at closed.
 */
#include <gtest/gtest.h>

#include "kit/tessel/dialogs/shortcuts.hpp"
#include "kit/tessel/dialogs/tests/dialog_test_rig.hpp"
#include "kit/tessel/i18n/case_mapping.hpp"
#include "kit/tessel/ui/focus_queries.hpp"

namespace tessel {
namespace {

// The application's reference, in English.
std::vector<ShortcutCategory> app_categories() {
  // Playback has 3 rows, Edit 7 and File 2, which makes the 12 expected below; four of them (Z, D,
  // S, E) use Cmd. A row added here shifts those numbers.
  return {
      {"Playback", {{"Space", "Play / Pause"}, {"L / [ / ]", "Loop selection"}, {"F", "Fit timeline"}}, 104},
      {"Edit",
       {{"0-9", "Fret input"},
        {"Up / Down", "Move to string"},
        {"Left / Right", "Nudge"},
        {"S", "Same pitch"},
        {"Q", "Quantize"},
        {"Cmd+Z", "Undo"},
        {"Cmd+D", "Duplicate"}},
       115},
      {"File", {{"Cmd+S", "Save project"}, {"Cmd+E", "Export"}}, 50},
  };
}

TEST(ShortcutsFilter, TrimmedLowerCaseQueryAndPlatformNames) {
  const auto cats = app_categories();
  const FilteredShortcuts all = filter_shortcuts(cats, "", std::nullopt);
  EXPECT_EQ(all.shown, 12u);
  EXPECT_EQ(all.total, 12u);
  EXPECT_EQ(filter_shortcuts(cats, "  UNDO ", std::nullopt).shown, filter_shortcuts(cats, "undo", std::nullopt).shown);
  EXPECT_EQ(filter_shortcuts(cats, "undo", std::nullopt).shown, 1u);
  // "ctrl" is only in the rewritten keys; "cmd" only in the raw ones.
  EXPECT_EQ(filter_shortcuts(cats, "ctrl", std::nullopt).shown, 4u);
  EXPECT_EQ(filter_shortcuts(cats, "cmd", std::nullopt).shown, 4u);
  // Playback has no Cmd row and drops out, so categories[0] is Edit and its first remaining row is
  // Undo. The match was on the raw "Cmd+Z", yet the result carries the rewritten name.
  EXPECT_EQ(filter_shortcuts(cats, "cmd", std::nullopt).categories[0].rows[0].keys, "Ctrl+Z");
  // A title hit keeps the whole category.
  const FilteredShortcuts file = filter_shortcuts(cats, "fil", std::nullopt);
  ASSERT_EQ(file.categories.size(), 1u);
  EXPECT_EQ(file.categories[0].rows.size(), 2u);
  // The index is the position in the unfiltered list, not in the result, where File is now the
  // only entry.
  EXPECT_EQ(file.categories[0].index, 2u);
  EXPECT_EQ(filter_shortcuts(cats, "", 1).shown, 7u);
  // Query and category must both match: "space" hits a Playback row only, and 2 selects File.
  EXPECT_EQ(filter_shortcuts(cats, "space", 2).shown, 0u);
  EXPECT_EQ(lower_case_text("ÄRGER Ж"), "ärger ж");  // what the filter compares
}

TEST(ShortcutsKeys, PlatformNamesAndCaps) {
  EXPECT_EQ(platform_key_names("Cmd+Option+Z"), "Ctrl+Alt+Z");
  // Renaming Cmd alone would give "Ctrl / Ctrl+K", so the repeated alternative has to collapse
  // into one.
  EXPECT_EQ(platform_key_names("Ctrl / Cmd+K"), "Ctrl+K");
  using Combo = std::vector<std::vector<std::string>>;
  // The outer list holds alternatives, the inner one the caps pressed together.
  EXPECT_EQ(split_key_combo("L / [ / ]"), (Combo{{"L"}, {"["}, {"]"}}));
  EXPECT_EQ(split_key_combo("Ctrl+Shift+Z"), (Combo{{"Ctrl", "Shift", "Z"}}));
  // Here "+" is both separator and key: the first joins, the second is a cap of its own.
  EXPECT_EQ(split_key_combo("Ctrl++"), (Combo{{"Ctrl", "+"}}));
  EXPECT_EQ(split_key_combo("+"), (Combo{{"+"}}));
  EXPECT_EQ(split_key_combo(""), (Combo{{""}}));
}

TEST(ShortcutsLayout, ListHeightAndKeyColumn) {
  EXPECT_EQ(shortcuts_list_height(700), 450.0f);
  EXPECT_EQ(shortcuts_list_height(500), 320.0f);
  EXPECT_EQ(shortcuts_list_height(900), 560.0f);
  // 230 is 46% of 500. The same share of 300 would be 138 and of 1000 would be 460, so 156 and 276
  // act as lower and upper limits.
  EXPECT_EQ(shortcut_key_column_limit(300), 156.0f);
  EXPECT_EQ(shortcut_key_column_limit(1000), 276.0f);
  EXPECT_FLOAT_EQ(shortcut_key_column_limit(500), 230.0f);
}

struct ShortcutsRig : test::DialogRig {
  std::vector<ShortcutCategory> categories = app_categories();
  ShortcutsDialog dialog;
  bool closed = false;
  bool shown = true;
  ShortcutsRig() {
    dialog.id = Id::from_text("mr-shortcuts-modal");
    dialog.width = 560;
  }
  std::function<void(Context&)> ui() {
    return [this](Context& ctx) {
      dialog.categories = categories;
      // With shown false the dialog isn't called at all in that pass. closed is overwritten on
      // every pass, so read it right after the frame that should close.
      closed = shown && show_shortcuts_dialog(dialog, ctx);
    };
  }
  std::size_t count(std::string_view text) const {
    std::size_t n = 0;
    for (const auto& t : texts()) n += t == text ? 1 : 0;
    return n;
  }
  // As if typed: the field edits the stored query in place.
  void type(std::string text) {
    // Replaces the whole stored filter, so a chosen category is reset as well.
    store_shortcuts_filter(h.ctx(), dialog.id, {std::move(text), std::nullopt});
    frame(ui());
    frame(ui());
  }
};

TEST(ShortcutsDialog, ChipsFilterAndReselectShowsAll) {
  ShortcutsRig rig;
  rig.settle(rig.ui());
  EXPECT_EQ(rig.count("Edit"), 2u);  // chip and header
  EXPECT_TRUE(rig.shows("Save project"));
  const Vec2 chip = *rig.where_first("Edit");
  rig.h.click(chip);
  rig.frame(rig.ui());
  rig.frame(rig.ui());
  EXPECT_FALSE(rig.shows("Save project"));
  EXPECT_TRUE(rig.shows("Undo"));
  rig.h.click(*rig.where_first("Edit"));  // the shorter sheet sits lower
  rig.frame(rig.ui());
  rig.frame(rig.ui());
  EXPECT_TRUE(rig.shows("Save project"));

  ShortcutsRig one;
  one.categories.resize(1);
  one.settle(one.ui());
  EXPECT_EQ(one.count("Playback"), 1u);  // the header only: no chips
}

TEST(ShortcutsDialog, KeyCapsUseThePlatformNames) {
  ShortcutsRig rig;
  rig.settle(rig.ui());
  EXPECT_GE(rig.count("Ctrl"), 4u);
  EXPECT_EQ(rig.count("Cmd"), 0u);
  EXPECT_EQ(rig.count("/"), 4u);  // "L / [ / ]" twice, "Up / Down" and "Left / Right" once each
}

TEST(ShortcutsDialog, EmptyStateAndReopeningEmpty) {
  ShortcutsRig rig;
  rig.settle(rig.ui());
  rig.type("zzz");
  EXPECT_TRUE(rig.shows("No shortcuts match “zzz”.")) << ::testing::PrintToString(rig.texts());
  EXPECT_TRUE(rig.shows("Clear"));
  rig.click_text("Clear");
  rig.frame(rig.ui());
  rig.frame(rig.ui());
  EXPECT_TRUE(rig.shows("Undo"));
  rig.type("zzz");
  rig.h.press_key(Key::Escape);
  rig.frame(rig.ui());
  EXPECT_TRUE(rig.closed);
  rig.settle(rig.ui());
  EXPECT_TRUE(rig.shows("Undo"));

  // Dropped by the caller for a pass without a close: it opens empty too.
  rig.type("zzz");
  EXPECT_FALSE(rig.shows("Undo"));
  // Skips the dialog for exactly one pass, with no Escape or other close before it.
  rig.shown = false;
  rig.frame(rig.ui());
  rig.shown = true;
  rig.settle(rig.ui());
  EXPECT_TRUE(rig.shows("Undo"));
}

TEST(ShortcutsDialog, EscapeInTheFocusedFilterClearsItThenCloses) {
  for (const bool typed : {false, true}) {
    ShortcutsRig rig;
    rig.settle(rig.ui());
    std::optional<Vec2> field;
    for (const AccessNode& n : rig.h.last().access_nodes) {
      // The field is found by its role, since its position depends on the layout.
      if (n.role == AccessRole::TextInput) field = n.rect.center();
    }
    ASSERT_TRUE(field.has_value());
    rig.h.click(*field);
    rig.settle(rig.ui());
    ASSERT_TRUE(text_editor_has_focus(rig.h.ctx()));
    if (typed) {
      rig.h.type_text("pl");
      rig.frame(rig.ui());
      rig.h.press_key(Key::Escape);  // the first one empties the filter
      rig.frame(rig.ui());
      EXPECT_FALSE(rig.closed);
      rig.frame(rig.ui());
    }
    // Without typed text this is the first Escape and must already close; with "pl" typed it is
    // the second.
    rig.h.press_key(Key::Escape);
    rig.frame(rig.ui());
    EXPECT_TRUE(rig.closed) << typed;
  }
}

}  // namespace
}  // namespace tessel
