#pragma once
// The web addresses the about dialog links to: product pages by slug and the
// maker's home and privacy pages. The application fills them and hands them
// to the dialog in its descriptor; an empty address means no link.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessel {

struct ProductLinks {
  std::map<std::string, std::string, std::less<>> pages;  // slug -> address
  std::string maker_home;
  std::string maker_privacy;

  // The page of `slug`; none when the slug has none.
  std::optional<std::string> product_page_url(std::string_view slug) const {
    const auto it = pages.find(slug);
    if (it == pages.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
};

}  // namespace tessel
