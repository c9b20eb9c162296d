/*
 * Turns configured addresses into the links of the about dialog, passing each through one https
 * check that yields an empty string on failure.
 */
#include "app/state/product_links.hpp"

#include <string>

namespace mln::app {
namespace {

std::string secure_or_empty(std::string_view address) {
  return address.starts_with("https://") && address.size() > 8 ? std::string(address) : std::string();
}

}  // namespace

tessel::ProductLinks product_links(std::string_view product_page, std::string_view maker_home,
                                   std::string_view maker_privacy) {
  tessel::ProductLinks links;
  // A refused page adds no entry at all.
  if (std::string page = secure_or_empty(product_page); !page.empty()) links.pages.emplace("marrowline", std::move(page));
  links.maker_home = secure_or_empty(maker_home);
  links.maker_privacy = secure_or_empty(maker_privacy);
  return links;
}

tessel::ProductLinks build_product_links() {
  return product_links(MLN_PRODUCT_PAGE_URL, MLN_MAKER_HOME_URL, MLN_MAKER_PRIVACY_URL);
}

}  // namespace mln::app
