#include "app/state/settings_link.hpp"

#include "app/state/editor_app.hpp"
#include "app/state/settings.hpp"
#include "app/state/text_catalog.hpp"
#include "kit/tessel/theme/ui_fonts.hpp"

namespace mln::app {

void save_app_settings(EditorApp& app) {
  app.settings.appearance = appearance_settings_from(app.theme_setting);
  app.settings.chord_display = app.document.show_degrees ? ChordDisplay::Degree : ChordDisplay::Absolute;
  app.settings.follow_playhead = app.document.follow_playhead;
  (void)save_settings(app.settings, {.file_system = app.settings_file_system});
}

void apply_theme(tessel::Context& ctx, tessel::ThemeSetting setting) {
  // Every language's glyphs before the first frame: a language switch then
  // needs no new font atlas.
  register_catalog_glyphs(ctx);
  tessel::install_ui_fonts(ctx);
  tessel::install_theme(tessel::theme_from_setting(setting, ctx), ctx);
}

}  // namespace mln::app
