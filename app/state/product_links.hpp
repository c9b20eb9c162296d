#pragma once
// The web addresses the build names for the about dialog: the product page,
// the maker's home and privacy pages. An address that is not https:// is
// dropped (no link rather than an insecure or odd one); all are empty in a
// plain build.

#include <string_view>

#include "kit/tessel/dialogs/about_links.hpp"

namespace mln::app {

tessel::ProductLinks product_links(std::string_view product_page, std::string_view maker_home,
                                   std::string_view maker_privacy);
// The build's addresses, for the about dialog's descriptor.
tessel::ProductLinks build_product_links();

}  // namespace mln::app
