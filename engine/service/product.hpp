#pragma once
// The product's own name and version, as the command line and the
// acceptance report give them.

#include <string_view>

namespace mln::service {

inline constexpr std::string_view kProductName = "marrowline";
inline constexpr std::string_view kProductVersion = "0.1.14";

}  // namespace mln::service
