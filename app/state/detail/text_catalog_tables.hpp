#pragma once
// The catalogue's constant tables (text_catalog_tables.cpp).

#include <cstdint>

#include "kit/tessel/i18n/catalog.hpp"

namespace mln::app::detail {

// The lookup view over the application's tables; `active` is a kit language
// byte, 10 (none) reading as English.
tessel::Catalog app_catalog_tables(std::uint8_t active) noexcept;

}  // namespace mln::app::detail
