#pragma once
// SHA-256 digests of the model files we ship, as tools/models produces them
// (deterministically, so every machine gets the same bytes). Quoted in the
// model status messages. The values live with the other installed-model
// facts in core/models.

#include <string_view>

#include "core/models/model_files.hpp"

namespace mln::service {

inline constexpr std::string_view kBasicPitchModelSha256 = models::basic_pitch_model.sha256;
inline constexpr std::string_view kCrepeModelSha256 = models::crepe_model.sha256;

}  // namespace mln::service
