#pragma once
// What the about and keyboard-shortcut dialogs show, rebuilt every frame
// they are open so their texts follow the language; and the settings
// dialog's row that opens the about dialog.

#include <vector>

#include "app/state/actions/app_action.hpp"
#include "app/state/shell_ui_state.hpp"
#include "kit/tessel/dialogs/about.hpp"
#include "kit/tessel/dialogs/shortcuts.hpp"
#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace mln::app {

// A reference table, not derived from the keyboard map: Playback, Edit, File.
std::vector<tessel::ShortcutCategory> shortcut_categories(const tessel::Catalog& catalog);

// The emblem is drawn in `theme`; the website fact shows only when the
// build names a product page.
tessel::AboutDialog about_dialog_descriptor(const tessel::Catalog& catalog, const tessel::Theme& theme,
                                            tessel::ProductLinks links);

// Its button closes settings and opens about in the same pass.
void settings_about_row(tessel::Region& region, const tessel::Catalog& catalog, ShellUiState& state,
                        std::vector<AppAction>& actions);

}  // namespace mln::app
