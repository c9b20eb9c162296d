// The View menu with its Appearance, Accent Color, Chord Notation and
// Language sub-menus, and the Help menu.

#include "app/views/shell/menus.hpp"
#include "kit/update/update_dialog.hpp"

namespace mln::app {
namespace {

using tessel::Key;
using tessel::KeyboardShortcut;

// One choice in a sub-menu whose setting is a single byte: its text key, the byte stored when it
// is picked, and its icon.
struct ByteRow {
  std::string_view key;
  std::uint8_t value;
  tessel::IconId icon;
};

// Rows in menu order, which is not the order of the stored values.
constexpr std::array<ByteRow, 3> appearance_rows{{{"theme.system", 0, 202}, {"theme.dark", 2, 201}, {"theme.light", 1, 200}}};
constexpr std::array<ByteRow, 4> accent_rows{
    {{"accent.teal", 1, 99}, {"accent.blue", 0, 99}, {"accent.amber", 2, 99}, {"accent.graphite", 3, 99}}};

// The setting with one byte replaced; the other three stay as they are.
tessel::ThemeSetting with_byte(tessel::ThemeSetting setting, unsigned shift, std::uint8_t value) {
  // Clears the eight bits at `shift` and puts the new value there. For bits 0x01020304, shift 16
  // and value 1, the mask is 0x00FF0000 and the result 0x01010304. The value is widened to 32
  // unsigned bits before the shift, because as a plain int a large byte moved by 24 would run into
  // the sign bit.
  const std::uint32_t mask = 0xFFu << shift;
  return {(setting.bits & ~mask) | (static_cast<std::uint32_t>(value) << shift)};
}

}  // namespace

void view_menu_button(tessel::Region& bar, MenuContext& menu) {
  // One copy per pass, so appearance and accent rows combine the same values.
  const tessel::ThemeSetting theme = menu.view.theme_setting;
  // The lambda holds a reference to the local copy, so it must run before this function returns
  // and must not be kept for later.
  tessel::menu_button(bar, tessel::translate(menu.catalog, "menu.view"),
                      [&menu, &theme](tessel::Region& body) { view_menu_body(body, menu, theme); });
}

void view_menu_body(tessel::Region& ui, MenuContext& menu, const tessel::ThemeSetting& theme) {
  tessel::menu_button(ui, tessel::translate(menu.catalog, "menu.theme_sub"),
                      [&menu, &theme](tessel::Region& sub) { theme_menu_body(sub, menu, theme); });
  tessel::menu_button(ui, tessel::translate(menu.catalog, "menu.accent_sub"),
                      [&menu, &theme](tessel::Region& sub) { accent_menu_body(sub, menu, theme); });
  tessel::menu_button(ui, tessel::translate(menu.catalog, "menu.chord_sub"),
                      [&menu](tessel::Region& sub) { chord_menu_body(sub, menu); });
  tessel::menu_button(ui, tessel::translate(menu.catalog, "menu.language_sub"),
                      [&menu](tessel::Region& sub) { language_menu_body(sub, menu); });
  menu_separator(ui);
  // The check mark comes from the document in the view and is off without one. The click pushes a
  // toggle, not a target value, so the mark changes once a later view carries the new state.
  const bool follow = menu.view.document && menu.view.document->follow_playhead;
  if (show_catalog_item(ui, menu, {"menu.follow_playhead", 46, true, std::nullopt, follow})) {
    push_action(menu.actions, actions::ToggleFollowPlayhead{});
  }
  if (show_catalog_item(ui, menu, {"menu.fit_timeline", 45, true, KeyboardShortcut{tessel::Modifiers{}, Key::F}})) {
    push_action(menu.actions, actions::FitTimeline{});
  }
}

void theme_menu_body(tessel::Region& ui, MenuContext& menu, const tessel::ThemeSetting& theme) {
  for (const ByteRow& row : appearance_rows) {
    const bool checked = theme.appearance_byte() == row.value;
    if (show_catalog_item(ui, menu, {row.key, row.icon, true, std::nullopt, checked})) {
      // SetAppearance carries the whole setting, so the accent has to travel along unchanged.
      // Shift 16 must address the byte that appearance_byte reads, or the check mark would not
      // follow the choice.
      push_action(menu.actions, actions::SetAppearance{with_byte(theme, 16, row.value)});
    }
  }
}

void accent_menu_body(tessel::Region& ui, MenuContext& menu, const tessel::ThemeSetting& theme) {
  for (const ByteRow& row : accent_rows) {
    const bool checked = theme.accent_byte() == row.value;
    if (show_catalog_item(ui, menu, {row.key, row.icon, true, std::nullopt, checked})) {
      // The same scheme one byte higher: picking amber on bits 0x01020000 gives 0x02020000, with
      // the appearance byte still 2.
      push_action(menu.actions, actions::SetAppearance{with_byte(theme, 24, row.value)});
    }
  }
}

void chord_menu_body(tessel::Region& ui, MenuContext& menu) {
  // The two rows show opposite values of this flag, so exactly one is checked. Without a document
  // that is the symbols row.
  const bool degrees = menu.view.document && menu.view.document->show_degrees;
  if (show_catalog_item(ui, menu, {"chord.symbols", 115, true, std::nullopt, !degrees})) {
    push_action(menu.actions, actions::SetChordDisplay{ChordDisplay::Absolute});
  }
  if (show_catalog_item(ui, menu, {"chord.degrees", 216, true, std::nullopt, degrees})) {
    push_action(menu.actions, actions::SetChordDisplay{ChordDisplay::Degree});
  }
}

void language_menu_body(tessel::Region& ui, MenuContext& menu) {
  for (const Language locale : all_app_locales) {
    // The names come from the locale table and not from the catalog, so they read the same
    // whatever language is active; that is why the literal variant of the item is used.
    if (show_literal_item(ui, std::string(app_locale_native_name(locale)), 196, locale == menu.view.locale)) {
      push_action(menu.actions, actions::SetLanguage{locale});
    }
  }
}

void help_menu_button(tessel::Region& bar, MenuContext& menu) {
  tessel::menu_button(bar, tessel::translate(menu.catalog, "menu.help"),
                      [&menu](tessel::Region& body) { help_menu_body(body, menu); });
}

void help_menu_body(tessel::Region& ui, MenuContext& menu) {
  // The updater's own row; it opens its dialog itself.
  (void)update::update_menu_row(ui);
  if (show_catalog_item(ui, menu, {"menu.settings", 195, true, KeyboardShortcut{menu.ctrl, Key::Comma}})) {
    // The flag and the action go together, here and in the two items below: the flag opens the
    // dialog from the shell's own state without waiting for the dispatcher, and the action tells
    // the dispatcher about it.
    menu.state.settings_open = true;
    push_action(menu.actions, actions::ShowSettings{true});
  }
  if (show_catalog_item(ui, menu, {"menu.shortcuts", 205})) {
    menu.state.shortcuts_open = true;
    push_action(menu.actions, actions::ShowShortcuts{true});
  }
  menu_separator(ui);
  if (show_catalog_item(ui, menu, {"menu.about", 132})) {
    menu.state.about_open = true;
    push_action(menu.actions, actions::ShowAbout{true});
  }
}

}  // namespace mln::app
