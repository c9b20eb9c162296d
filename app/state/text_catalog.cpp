#include "app/state/text_catalog.hpp"

#include "app/state/detail/text_catalog_tables.hpp"
#include "kit/tessel/i18n/window_language.hpp"

namespace mln::app {

tessel::Catalog app_catalog(std::uint8_t active) noexcept {
  return tessel::Catalog{detail::english_catalog_entries(), detail::catalog_language_index(), active};
}

std::string_view app_text(std::uint8_t active, std::string_view key) noexcept {
  return tessel::translate(app_catalog(active), key);
}

std::string_view app_text(const tessel::Context& ctx, std::string_view key) noexcept {
  return app_text(tessel::active_language_byte(ctx), key);
}

std::span<const tessel::CatalogEntry> app_catalog_english() noexcept { return detail::english_catalog_entries(); }
std::span<const tessel::LanguageTable> app_catalog_languages() noexcept { return detail::catalog_language_index(); }

void register_catalog_glyphs(tessel::Context& ctx) {
  for (const tessel::CatalogEntry& e : detail::english_catalog_entries()) ctx.add_glyphs(e.text);
  for (const tessel::LanguageTable& table : detail::catalog_language_index()) {
    for (const tessel::CatalogEntry& e : table.entries) ctx.add_glyphs(e.text);
  }
}

}  // namespace mln::app
