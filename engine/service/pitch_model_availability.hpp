#pragma once
// Where the Basic Pitch and CREPE model files are, and a short status for
// each. Finding nothing is a status, never an error.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mln::service {

struct ModelSearchPaths {
  std::vector<std::filesystem::path> roots = {};                  // in order of preference
  std::optional<std::filesystem::path> explicit_file = std::nullopt;  // from the user or the environment
};

struct PitchModelStatus {
  std::string runtime;  // "onnx"
  std::string model_id;
  std::string message;
  std::optional<std::filesystem::path> model_file;
  bool ready = false;  // a file was found
};

// The explicit file when accepted, else the first accepted candidate of the
// first root that has one. A path is accepted when it is a regular file with
// one of the extensions (ASCII case ignored), or when it is missing but its
// packed sibling (the name with ".tpak" appended) is a regular file; the
// packed sibling is then the result.
std::optional<std::filesystem::path> resolve_model_file(const ModelSearchPaths& search,
                                                        std::span<const std::string_view> relative_candidates,
                                                        std::span<const std::string_view> extensions);

PitchModelStatus basic_pitch_model_status(const ModelSearchPaths& search);
PitchModelStatus crepe_model_status(const ModelSearchPaths& search);

}  // namespace mln::service
