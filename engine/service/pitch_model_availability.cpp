/*
 * Looks for model files on disk and reports the outcome as a status. The two status functions pass
 * their candidate names and extensions to resolve_model_file, which tests each path through
 * accept, and make_status turns the optional result into a message and a ready flag. A missing
 * file travels as an empty optional.
 */
#include "engine/service/pitch_model_availability.hpp"

#include <array>

#include <fmt/format.h>

#include "core/base/ascii_lower.hpp"
#include "engine/service/model_digests.hpp"

namespace mln::service {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPackedSuffix = ".tpak";

bool is_regular(const fs::path& path) {
  // The error_code overload reports a failed lookup as false instead of throwing, so an unreadable
  // path simply does not match.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The text after the last dot of the name. The accepted extensions are
// ASCII, so a name that is not valid UTF-8 can never match one.
bool has_extension(std::string_view name, std::span<const std::string_view> extensions) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
  for (std::string_view accepted : extensions) {
    if (ascii_iequals(ext, accepted)) return true;
  }
  return false;
}

std::optional<fs::path> accept(const fs::path& path, std::span<const std::string_view> extensions) {
  const std::string name = path.filename().string();
  if (has_extension(name, extensions)) {
    // The plain file wins over its packed sibling when both exist.
    if (is_regular(path)) return path;
    fs::path sibling = path;
    // += appends to the name without a separator, giving "model.onnx.tpak"; /= would look inside a
    // directory instead.
    sibling += kPackedSuffix;
    if (is_regular(sibling)) return sibling;
    return std::nullopt;
  }
  // Named as the packed sibling itself ("model.onnx.tpak").
  if (name.ends_with(kPackedSuffix) &&
      has_extension(std::string_view(name).substr(0, name.size() - kPackedSuffix.size()), extensions) &&
      is_regular(path)) {
    return path;
  }
  return std::nullopt;
}

// Order is preference: within a folder the .onnx file is tried before the .ort one.
constexpr std::array<std::string_view, 4> kBasicPitchCandidates{
    "models/basic-pitch-onnx/model.onnx", "models/basic-pitch-onnx/model.ort", "basic-pitch-onnx/model.onnx",
    "basic-pitch-onnx/model.ort"};
constexpr std::array<std::string_view, 2> kBasicPitchExtensions{"onnx", "ort"};
constexpr std::array<std::string_view, 2> kCrepeCandidates{"models/crepe-onnx/full.onnx", "crepe-onnx/full.onnx"};
constexpr std::array<std::string_view, 1> kCrepeExtensions{"onnx"};

PitchModelStatus make_status(std::string model_id, std::optional<fs::path> file, std::string found_message,
                             std::string missing_message) {
  const bool ready = file.has_value();
  return PitchModelStatus{.runtime = "onnx",
                          .model_id = std::move(model_id),
                          .message = ready ? std::move(found_message) : std::move(missing_message),
                          .model_file = std::move(file),
                          .ready = ready};
}

}  // namespace

std::optional<fs::path> resolve_model_file(const ModelSearchPaths& search,
                                           std::span<const std::string_view> relative_candidates,
                                           std::span<const std::string_view> extensions) {
  if (search.explicit_file) {
    // An explicit file that is not accepted does not end the search; the roots are still tried.
    if (auto found = accept(*search.explicit_file, extensions)) return found;
  }
  for (const fs::path& root : search.roots) {
    // All names are tried in one root before the next, so a .ort model in the first root beats a
    // .onnx model in the second.
    for (std::string_view candidate : relative_candidates) {
      if (auto found = accept(root / fs::path(candidate), extensions)) return found;
    }
  }
  return std::nullopt;
}

PitchModelStatus basic_pitch_model_status(const ModelSearchPaths& search) {
  // Both messages are built up front and make_status keeps one. The digest shown comes from the
  // constant, while readiness depends on a file being found.
  return make_status("basic-pitch-onnx", resolve_model_file(search, kBasicPitchCandidates, kBasicPitchExtensions),
                     fmt::format("Basic Pitch ONNX model is ready (SHA-256 {}).", kBasicPitchModelSha256),
                     "Basic Pitch ONNX model is not available in the explicitly configured model paths.");
}

PitchModelStatus crepe_model_status(const ModelSearchPaths& search) {
  return make_status("crepe-onnx-full-v1.1.0", resolve_model_file(search, kCrepeCandidates, kCrepeExtensions),
                     fmt::format("CREPE full ONNX v1.1.0 is ready (SHA-256 {}).", kCrepeModelSha256),
                     "CREPE full ONNX v1.1.0 is not available in the explicitly configured model paths.");
}

}  // namespace mln::service
