#pragma once
// The catalogue's constant tables (text_catalog_tables.cpp).

#include <span>

#include "kit/tessel/i18n/catalog.hpp"

namespace mln::app::detail {

std::span<const tessel::CatalogEntry> english_catalog_entries() noexcept;
// The nine other languages, each with the kit language it serves.
std::span<const tessel::LanguageTable> catalog_language_index() noexcept;

}  // namespace mln::app::detail
