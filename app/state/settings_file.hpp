#pragma once
// The settings file: reading it once at start, writing it after every
// change of a preference, and turning its appearance texts into the kit's
// packed theme setting.

#include <optional>
#include <string>
#include <variant>

#include "app/state/app_settings.hpp"
#include "kit/tessel/theme/theme.hpp"
#include "kit/tessel/ui/context.hpp"

namespace mln::app {

struct EditorApp;

struct SettingsMissing {};
struct SettingsError {
  std::string text;  // shown as a warning toast
};
using LoadedSettings = std::variant<AppSettings, SettingsMissing, SettingsError>;

LoadedSettings load_settings();
// Copies the current preferences into app.settings and writes the file;
// a write failure is dropped.
void save_app_settings(EditorApp& app);
tessel::ThemeSetting resolve_appearance(const std::optional<std::string>& appearance,
                                        const std::optional<std::string>& accent);
// Installs the kit fonts and the theme built from the setting.
void apply_theme(tessel::Context& ctx, tessel::ThemeSetting setting);

}  // namespace mln::app
