#pragma once
// The application object's side of the settings: writing its preferences
// back after a change, and installing its theme.

#include <string>
#include <string_view>

#include "app/state/app_locale.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/context.hpp"

namespace mln::app {

struct EditorApp;

// Copies the appearance, the chord display and the follow flag of the open
// session into app.settings and writes the file, after moving an unusable
// file found at start aside. A failure shows an error toast with its reason;
// the old file stays, the change holds for this run, and the next change
// tries again.
void save_app_settings(EditorApp& app);

// The start-up warning: the reason a settings file could not be used and
// the note on where it will be kept, as two sentences of the language.
std::string join_settings_sentences(Language language, std::string_view reason, std::string_view note);

// Installs the kit fonts, with the glyphs of every catalogue text, and the
// theme built from the setting.
void apply_theme(tessel::Context& ctx, tessel::ThemeSetting setting);

}  // namespace mln::app
