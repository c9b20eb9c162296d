/*
 * Puts the application's lookup functions in front of the compiled-in tables. Each text request
 * ends in app_text with a language byte, whether that byte comes from the caller, from the
 * window's context or from the application's settings.
 */
#include "app/state/text_catalog.hpp"

#include "app/state/detail/text_catalog_tables.hpp"
#include "app/state/editor_app.hpp"
#include "kit/tessel/i18n/window_language.hpp"

namespace mln::app {

tessel::Catalog app_catalog(std::uint8_t active) noexcept { return detail::app_catalog_tables(active); }

std::string_view app_text(std::uint8_t active, std::string_view key) noexcept {
  return tessel::translate(app_catalog(active), key);
}

std::string_view app_text(const tessel::Context& ctx, std::string_view key) noexcept {
  return app_text(tessel::active_language_byte(ctx), key);
}

std::string shell_text(const EditorApp& app, std::string_view key) {
  // Copied into an owned string, so a toast or job label can keep or edit it freely.
  return std::string(app_text(app.settings.locale, key));
}

// The English table is reached as the fallback part of the lookup view, the part that serves keys
// the active language lacks.
std::span<const tessel::CatalogEntry> app_catalog_english() noexcept { return app_catalog(tessel::Language::En).fallback; }

void register_catalog_glyphs(tessel::Context& ctx) { tessel::add_catalog_glyphs(ctx, app_catalog(tessel::Language::En)); }

}  // namespace mln::app
