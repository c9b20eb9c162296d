#pragma once
// The user's configuration and cache folders by the XDG base-directory
// rules: $XDG_CONFIG_HOME / $XDG_CACHE_HOME when set, non-empty and
// absolute; otherwise ".config" / ".cache" in the home folder ($HOME when
// set and non-empty, else the user database's entry).

#include <filesystem>
#include <optional>

namespace mln::update {

std::optional<std::filesystem::path> user_config_dir();
std::optional<std::filesystem::path> user_cache_dir();

// "tolvane-software": the publisher's folder inside those.
inline constexpr const char* publisher_dir = "tolvane-software";

}  // namespace mln::update
