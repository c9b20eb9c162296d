#pragma once
// The window's UI language: the active one (temporary memory, read by every
// widget) and its code (persisted memory; this program keeps no window
// state on disk, so it stays in memory); and a catalogue's glyphs handed to
// the window's font baking, so that a language switch never rebuilds it.

#include <optional>

#include "kit/tessel/i18n/catalog.hpp"
#include "kit/tessel/ui/context.hpp"

namespace tessel {

Id active_language_key();     // "tessel.language.active"
Id language_selection_key();  // "tessel.language.selection"

std::optional<Language> active_ui_language(const Context& ctx);
// The active language as a byte for lookups: English when none is set.
std::uint8_t active_language_byte(const Context& ctx);
void set_ui_language(Context& ctx, Language language);
// Called once per pass: switches and asks for a repaint only on a change.
void sync_ui_language(Context& ctx, Language language);

// The code points of every language of the catalogue.
void add_catalog_glyphs(Context& ctx, const Catalog& catalog);

}  // namespace tessel
