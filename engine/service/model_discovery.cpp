// Model and resource discovery.
//
// The runtime library is executable code, so it is looked for only where the
// user or the installation put it: the explicit ORT_DYLIB_PATH, and the
// resources directories with what lies inside them. The walk up from a model
// file stops at the resources root that holds it, and a model outside every
// resources root adds no directory of its own, so neither the working
// directory nor an arbitrary ancestor is ever searched.

#include "engine/service/model_discovery.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "core/base/same_directory.hpp"
#include "core/onnx/packed_model.hpp"

namespace mln::service {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> path_variable(const DiscoveryEnvironment& env, std::string_view name) {
  // Calling an empty std::function throws, so an environment without a lookup counts as having
  // every variable unset.
  if (!env.variable) return std::nullopt;
  auto value = env.variable(name);
  if (!value || value->empty()) return std::nullopt;
  return fs::path(*value);
}

// Absolute, with links resolved as far as the path exists.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  // The fallback tidies dots by text alone and leaves links unresolved.
  if (ec) out = fs::absolute(path, ec).lexically_normal();
  return out;
}

// Compares whole path components, so /opt/app-old is not inside /opt/app although the text begins
// the same. A directory counts as inside itself. Both paths should come from resolved(), or a link
// could hide a match.
bool is_within(const fs::path& dir, const fs::path& root) {
  auto d = dir.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++d) {
    if (r->empty()) continue;  // a trailing separator
    if (d == dir.end() || *d != *r) return false;
  }
  return true;
}

}  // namespace

DiscoveryEnvironment DiscoveryEnvironment::current() {
  DiscoveryEnvironment env;
  env.variable = [](std::string_view name) -> std::optional<std::string> {
    // A string_view need not end in a null character, which getenv requires, hence the temporary
    // string.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  std::error_code ec;
  // On failure the executable stays unset, and resource_dir_candidates then leaves out the places
  // derived from it.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) env.executable = std::move(exe);
  return env;
}

// The order is the priority, as the searches take the first hit. For an executable
// /opt/app/bin/tool the list holds /opt/app/bin/resources, its models folder and /opt/app/bin,
// then the three under /opt/app/Resources, and last the fixed system paths.
std::vector<fs::path> resource_dir_candidates(const DiscoveryEnvironment& env) {
  std::vector<fs::path> all;
  if (auto dir = path_variable(env, "MARROWLINE_RESOURCES")) all.push_back(*dir);
  if (env.executable && env.executable->has_parent_path()) {
    const fs::path e = env.executable->parent_path();
    all.push_back(e / "resources");
    all.push_back(e / "resources/models");
    all.push_back(e);
    const fs::path p = e.parent_path();
    // The parent of "/" is "/" itself, so the second test keeps an executable in the root
    // directory from using the same place as its own parent.
    if (e.has_parent_path() && p != e) {
      all.push_back(p / "Resources" / "resources");
      all.push_back(p / "Resources" / "resources/models");
      all.push_back(p / "Resources");
    }
  }
  all.emplace_back("/usr/bin/resources");
  all.emplace_back("/usr/share/marrowline/resources");
  all.emplace_back("/opt/marrowline/resources");

  std::vector<fs::path> out;
  for (fs::path& dir : all) {
    // Compares only with the last directory kept, so neighbouring repeats are dropped while a
    // repeat further down the list stays.
    if (out.empty() || !same_directory(out.back(), dir)) out.push_back(std::move(dir));
  }
  return out;
}

std::vector<fs::path> resource_dir_candidates() { return resource_dir_candidates(DiscoveryEnvironment::current()); }

// A variable that names no usable model does not end the search; it goes on through the resources
// directories. Within each directory the most specific layout is tried first.
std::optional<fs::path> find_bass_separation_model(const DiscoveryEnvironment& env) {
  if (auto model = path_variable(env, "MARROWLINE_BASS_MODEL")) {
    if (auto found = onnx::resolve_model_or_packed_path(*model)) return found;
  }
  for (const fs::path& dir : resource_dir_candidates(env)) {
    for (const fs::path& candidate : {dir / "models/htdemucs-ft-bass" / kBassSeparationModelFile,
                                     dir / "htdemucs-ft-bass" / kBassSeparationModelFile,
                                     dir / kBassSeparationModelFile}) {
      if (auto found = onnx::resolve_model_or_packed_path(candidate)) return found;
    }
  }
  return std::nullopt;
}

std::optional<fs::path> find_bass_separation_model() {
  return find_bass_separation_model(DiscoveryEnvironment::current());
}

// Walks up from the model's folder while it lies inside a resources root. With the single root
// /opt/m/resources and a model in /opt/m/resources/models/x, it visits x, models and resources,
// then stops at /opt/m. Directories near the model therefore come before the general candidates.
std::vector<fs::path> runtime_search_directories(const fs::path& base_model, const std::vector<fs::path>& resources) {
  std::vector<fs::path> roots;
  // Resolved in the same way as the model's path, since is_within compares components and would
  // miss a root reached through a link.
  for (const fs::path& dir : resources) roots.push_back(resolved(dir));

  std::vector<fs::path> out;
  fs::path dir = resolved(base_model).parent_path();
  for (;;) {
    const bool inside = std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) { return is_within(dir, root); });
    if (!inside) break;
    push_unique_directory(out, dir / "models/onnxruntime");
    push_unique_directory(out, dir / "onnxruntime");
    const fs::path parent = dir.parent_path();
    // The filesystem root is its own parent, so without this test the loop would not end when "/"
    // is itself a resources root.
    if (parent == dir || parent.empty()) break;
    dir = parent;
  }
  // Unlike the walk, which adds only the two runtime subfolders, this also adds each candidate
  // directory itself.
  for (const fs::path& candidate : resources) {
    push_unique_directory(out, candidate / "models/onnxruntime");
    push_unique_directory(out, candidate / "onnxruntime");
    push_unique_directory(out, candidate);
  }
  return out;
}

ModelSearchPaths basic_pitch_search_paths(const DiscoveryEnvironment& env) {
  return {.roots = resource_dir_candidates(env), .explicit_file = path_variable(env, "MARROWLINE_BASIC_PITCH_ONNX")};
}

ModelSearchPaths crepe_search_paths(const DiscoveryEnvironment& env) {
  return {.roots = resource_dir_candidates(env), .explicit_file = path_variable(env, "TOLVANE_SOFTWARE_CREPE_ONNX")};
}

onnx::RuntimeSearchPaths runtime_search_paths(const DiscoveryEnvironment& env, const fs::path& base_model) {
  return {.explicit_library = path_variable(env, "ORT_DYLIB_PATH"),
          .directories = runtime_search_directories(base_model, resource_dir_candidates(env))};
}

// The first failure is the one reported, in the order Basic Pitch, CREPE, runtime library. A
// missing bass model is no error: bass_model stays empty and the runtime search starts from the
// Basic Pitch file instead.
Result<AiModelSet, TextError> locate_ai_models(const DiscoveryEnvironment& env) {
  const PitchModelStatus basic_pitch = basic_pitch_model_status(basic_pitch_search_paths(env));
  const PitchModelStatus crepe = crepe_model_status(crepe_search_paths(env));
  if (!basic_pitch.model_file) return text_error(fmt::format("Basic Pitch ONNX model missing: {}", basic_pitch.message));
  if (!crepe.model_file) return text_error(fmt::format("CREPE full ONNX model missing: {}", crepe.message));

  std::optional<fs::path> bass = find_bass_separation_model(env);
  auto library_path = onnx::discover_runtime_library(runtime_search_paths(env, bass ? *bass : *basic_pitch.model_file));
  if (!library_path) return text_error(onnx::ModelRuntimeError::unavailable(library_path.error().text).message());
  auto library = onnx::describe_exact_runtime_library(*library_path);
  if (!library) return text_error(library.error().message());

  return AiModelSet{.basic_pitch_model = *basic_pitch.model_file,
                    .crepe_model = *crepe.model_file,
                    .bass_model = std::move(bass),
                    .runtime_library = std::move(*library)};
}

Result<AiModelSet, TextError> locate_ai_models() { return locate_ai_models(DiscoveryEnvironment::current()); }

// The last three flags share one result: if only CREPE is missing, basic_pitch and onnx_runtime
// are false as well. The bass model is looked up separately because locate_ai_models succeeds
// without it.
ModelAvailability probe_ai_models(const DiscoveryEnvironment& env) {
  const bool bass = find_bass_separation_model(env).has_value();
  const bool located = locate_ai_models(env).has_value();
  return {.bass_separation_model = bass, .basic_pitch = located, .crepe = located, .onnx_runtime = located};
}

ModelAvailability probe_ai_models() { return probe_ai_models(DiscoveryEnvironment::current()); }

}  // namespace mln::service
