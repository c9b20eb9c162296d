#pragma once
// The settings section header: an optional upper-case kicker, the icon and
// title row (or a large wrapping title) with optional trailing content at
// its right end, an optional muted description and an optional divider.

#include <functional>
#include <optional>
#include <string>

#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/theme/theme.hpp"

namespace tessel {

struct SectionHeaderConfig {
  std::optional<std::string> kicker{};       // shown upper-cased
  std::optional<std::string> description{};
  std::string title{};
  IconId icon = ICON_NONE;                   // not shown in the large form
  bool divider = false;
  bool large = false;
};

Response settings_section_header(Region& region, const SectionHeaderConfig& config,
                                 const std::function<void(Region&)>& trailing = {});

}  // namespace tessel
