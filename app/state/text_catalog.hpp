#pragma once
// The application's fixed texts (menus, deck, display, timeline, inspector,
// mixer, dialogs) by dotted key in ten languages. Callers form the lookup
// view for the active language and translate every text every frame, so a
// language switch shows everywhere on the next frame.
//
//   app_catalog(language)       the kit's lookup view over our tables
//   app_text(language, key)     one text: active language, English, the key
//   shell_text(app, key)        one text in the settings' language
//   register_catalog_glyphs     every table's code points to the font baker

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/ui/context.hpp"

namespace mln::app {

struct EditorApp;

// `active` is a kit language byte; 10 (none) reads as English.
tessel::Catalog app_catalog(std::uint8_t active) noexcept;
inline tessel::Catalog app_catalog(tessel::Language active) noexcept {
  return app_catalog(static_cast<std::uint8_t>(active));
}

std::string_view app_text(std::uint8_t active, std::string_view key) noexcept;
inline std::string_view app_text(tessel::Language active, std::string_view key) noexcept {
  return app_text(static_cast<std::uint8_t>(active), key);
}
// The window's active language (tessel.language.active).
std::string_view app_text(const tessel::Context& ctx, std::string_view key) noexcept;

// The text in the language of the application's settings, as the shell's
// toasts and job labels take it.
std::string shell_text(const EditorApp& app, std::string_view key);

// The English table, in stored order.
std::span<const tessel::CatalogEntry> app_catalog_english() noexcept;

// Hands the code points of every table to the window's font baking, so that
// switching the language never has to rebuild the atlas. Called once before
// the first frame.
void register_catalog_glyphs(tessel::Context& ctx);

}  // namespace mln::app
