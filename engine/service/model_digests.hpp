#pragma once
// SHA-256 digests of the model files we ship, as tools/models produces them
// (deterministically, so every machine gets the same bytes). Quoted in the
// model status messages.

#include <string_view>

namespace mln::service {

inline constexpr std::string_view kBasicPitchModelSha256 =
    "0000000000000000000000000000000000000000000000000000000000000000";
inline constexpr std::string_view kCrepeModelSha256 =
    "0000000000000000000000000000000000000000000000000000000000000000";

}  // namespace mln::service
