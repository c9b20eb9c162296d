#include "app/state/settings_file.hpp"

#include "app/state/editor_app.hpp"
#include "kit/tessel/theme/ui_fonts.hpp"

namespace mln::app {

// The file itself is not read or written yet: every run starts from the
// defaults and keeps its changes in memory.
LoadedSettings load_settings() { return SettingsMissing{}; }

void save_app_settings(EditorApp& app) {
  app.settings.chord_display = app.document.show_degrees ? ChordDisplay::Degree : ChordDisplay::Absolute;
  app.settings.follow_playhead = app.document.follow_playhead;
}

tessel::ThemeSetting resolve_appearance(const std::optional<std::string>&, const std::optional<std::string>&) {
  return tessel::ThemeSetting::make(true, false, static_cast<std::uint8_t>(tessel::Appearance::Dark),
                                    static_cast<std::uint8_t>(tessel::Accent::Teal));
}

void apply_theme(tessel::Context& ctx, tessel::ThemeSetting setting) {
  tessel::install_ui_fonts(ctx);
  tessel::install_theme(tessel::theme_from_setting(setting, ctx), ctx);
}

}  // namespace mln::app
