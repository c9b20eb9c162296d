/*
 * Keeps the active UI language in temporary memory under one key and its code in persisted memory
 * under another, with the setter writing both together. Reads and comparisons use the temporary
 * value; the persisted code is only written here. An unset language counts as English, except in
 * the optional getter.
 */
#include "kit/tessel/i18n/window_language.hpp"

#include <string>

namespace tessel {

Id active_language_key() {
  static const Id id = Id::from_text("tessel.language.active");
  return id;
}

Id language_selection_key() {
  static const Id id = Id::from_text("tessel.language.selection");
  return id;
}

std::optional<Language> active_ui_language(const Context& ctx) {
  auto& mem = const_cast<Context&>(ctx).memory();
  if (const Language* l = mem.get_temp_mut<Language>(active_language_key())) return *l;
  return std::nullopt;
}

std::uint8_t active_language_byte(const Context& ctx) {
  return static_cast<std::uint8_t>(active_ui_language(ctx).value_or(Language::En));
}

void set_ui_language(Context& ctx, Language language) {
  // Runs before the code lookup, so an out-of-range id such as 200 stores English in both places.
  if (static_cast<std::uint8_t>(language) >= language_count) language = Language::En;
  ctx.memory().insert_persisted(language_selection_key(), std::string(language_code(language)));
  ctx.memory().insert_temp(active_language_key(), language);
}

void sync_ui_language(Context& ctx, Language language) {
  if (static_cast<std::uint8_t>(language) >= language_count) language = Language::En;
  // Returning here for English with nothing set leaves the temporary value absent, so
  // active_ui_language still gives nullopt.
  if (active_ui_language(ctx).value_or(Language::En) == language) return;
  set_ui_language(ctx, language);
  ctx.request_repaint();
}

void add_catalog_glyphs(Context& ctx, const Catalog& catalog) {
  for (const CatalogEntry& e : catalog.fallback) ctx.add_glyphs(e.text);
  for (const LanguageTable& table : catalog.tables) {
    for (const CatalogEntry& e : table.entries) ctx.add_glyphs(e.text);
  }
}

}  // namespace tessel
