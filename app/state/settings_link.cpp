#include "app/state/settings_link.hpp"

#include <fmt/format.h>

#include "app/state/editor_app.hpp"
#include "app/state/settings.hpp"
#include "app/state/text_catalog.hpp"
#include "app/state/toasts.hpp"
#include "kit/tessel/theme/ui_fonts.hpp"

namespace mln::app {

namespace {

void toast_save_failure(EditorApp& app, std::string_view reason) {
  const std::string_view text = app_text(app.settings.locale, "settings.save_failed");
  push_toast(app, fmt::format(fmt::runtime(text), reason), ToastLevel::Error);
}

}  // namespace

void save_app_settings(EditorApp& app) {
  app.settings.appearance = appearance_settings_from(app.theme_setting);
  app.settings.chord_display = app.document.show_degrees ? ChordDisplay::Degree : ChordDisplay::Absolute;
  app.settings.follow_playhead = app.document.follow_playhead;
  // The unusable file found at start goes aside first, if it is still
  // unusable (another copy may have saved a good one since); while it cannot
  // be moved it is not overwritten. Every later change tries again.
  if (app.settings_kept_as) {
    if (const auto path = settings_file_path()) {
      const auto file = publish_destination(*path);
      if (!file) {
        toast_save_failure(app, file.error().code.message());
        return;
      }
      if (auto kept = keep_unusable_settings_file_aside(*file, *app.settings_kept_as); !kept) {
        toast_save_failure(app, kept.error().text);
        return;
      }
    }
    app.settings_kept_as.reset();
  }
  if (auto saved = save_settings(app.settings, {.file_system = app.settings_file_system}); !saved) {
    toast_save_failure(app, saved.error().text);
  }
}

std::string join_settings_sentences(Language language, std::string_view reason, std::string_view note) {
  // The reasons are system and parser texts, which may end a sentence themselves.
  while (reason.ends_with('.')) reason.remove_suffix(1);
  return fmt::format(fmt::runtime(app_text(language, "settings.reason_then_note")), reason, note);
}

void apply_theme(tessel::Context& ctx, tessel::ThemeSetting setting) {
  // Every language's glyphs before the first frame: a language switch then
  // needs no new font atlas.
  register_catalog_glyphs(ctx);
  tessel::install_ui_fonts(ctx);
  tessel::install_theme(tessel::theme_from_setting(setting, ctx), ctx);
}

}  // namespace mln::app
