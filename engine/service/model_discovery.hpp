#pragma once
// Where the resources, the three models and the ONNX Runtime library are.
//
// Environment (read anew by every search; an empty value counts as unset):
//   MARROWLINE_RESOURCES         first resources directory candidate
//   MARROWLINE_BASS_MODEL        bass separation model file
//   MARROWLINE_BASIC_PITCH_ONNX  Basic Pitch model file
//   TOLVANE_SOFTWARE_CREPE_ONNX  CREPE model file
//   ORT_DYLIB_PATH               ONNX Runtime library file
//
// Nothing is loaded here; the runtime is bound when a pipeline starts.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/onnx/runtime_library.hpp"
#include "engine/service/pitch_model_availability.hpp"

namespace mln::service {

// The bass separation model's file, as the search looks for it.
inline constexpr std::string_view kBassSeparationModelFile = "htdemucs_ft_bass.onnx";

struct AiModelSet {
  std::filesystem::path basic_pitch_model;
  std::filesystem::path crepe_model;
  std::optional<std::filesystem::path> bass_model;
  std::optional<onnx::ExactRuntimeLibrary> runtime_library;  // always set by locate_ai_models
};

struct ModelAvailability {
  bool bass_separation_model = false;
  bool basic_pitch = false;
  bool crepe = false;
  bool onnx_runtime = false;
};

// What the searches read from the process; tests give their own.
struct DiscoveryEnvironment {
  // The variable's value; none when unset.
  std::function<std::optional<std::string>(std::string_view name)> variable;
  // The running executable; none when it cannot be determined.
  std::optional<std::filesystem::path> executable;

  static DiscoveryEnvironment current();
};

std::vector<std::filesystem::path> resource_dir_candidates(const DiscoveryEnvironment& env);
std::vector<std::filesystem::path> resource_dir_candidates();

std::optional<std::filesystem::path> find_bass_separation_model(const DiscoveryEnvironment& env);
std::optional<std::filesystem::path> find_bass_separation_model();

// The directories searched for the runtime library: beside the base model
// (the bass model when found, else Basic Pitch) and its ancestors, but only
// those inside a resources candidate, then the resources candidates.
std::vector<std::filesystem::path> runtime_search_directories(const std::filesystem::path& base_model,
                                                              const std::vector<std::filesystem::path>& resources);

// Where each pitch model is looked for: the resources candidates, after the
// file its variable names.
ModelSearchPaths basic_pitch_search_paths(const DiscoveryEnvironment& env);
ModelSearchPaths crepe_search_paths(const DiscoveryEnvironment& env);

// Where the runtime library is looked for around `base_model`: the file
// ORT_DYLIB_PATH names, else runtime_search_directories.
onnx::RuntimeSearchPaths runtime_search_paths(const DiscoveryEnvironment& env, const std::filesystem::path& base_model);

Result<AiModelSet, TextError> locate_ai_models(const DiscoveryEnvironment& env);
Result<AiModelSet, TextError> locate_ai_models();

ModelAvailability probe_ai_models(const DiscoveryEnvironment& env);
ModelAvailability probe_ai_models();

}  // namespace mln::service
