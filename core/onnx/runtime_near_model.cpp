/*
 * Climbs from a model path to the root, listing places where a runtime library may sit, drops
 * those that group or others could write to, and passes the rest to bind_discovered_runtime. Walk
 * order is search preference, and the filter keeps it. A refused directory that exists is logged;
 * a missing one is dropped silently.
 */
#include "core/onnx/runtime_near_model.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "core/base/same_directory.hpp"
#include "core/onnx/runtime_library.hpp"

namespace mln::onnx {

namespace fs = std::filesystem;

namespace {

// A world-writable folder such as /tmp counts as writable even with its sticky bit set, since only
// the two write bits are tested.
bool writable_by_others(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;  // cannot vouch for it
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The path and every ancestor up to the root.
bool chain_is_private(fs::path path) {
  for (;;) {
    if (writable_by_others(path)) return false;
    fs::path parent = path.parent_path();
    // The root is its own parent, which ends the climb; a relative path ends at an empty parent
    // instead.
    if (parent == path || parent.empty()) return true;
    path = std::move(parent);
  }
}

}  // namespace

std::vector<fs::path> runtime_directories_near_model(const fs::path& model_path) {
  std::error_code ec;
  fs::path current = fs::absolute(model_path, ec);
  if (ec) current = model_path;
  std::vector<fs::path> out;
  for (;;) {
    push_unique_directory(out, current / "Frameworks");
    push_unique_directory(out, current / "models/onnxruntime");
    push_unique_directory(out, current / "onnxruntime");
    fs::path parent = current.parent_path();
    if (parent == current || parent.empty()) break;
    current = std::move(parent);
  }
  return out;
}

bool is_private_directory(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  const fs::path absolute = fs::absolute(dir, ec);
  if (ec) return false;
  const fs::path canonical = fs::canonical(absolute, ec);
  if (ec) return false;
  // Both spellings are climbed because they can pass through different directories: a link in a
  // shared folder may lead to a private target, yet others could redirect that link.
  return chain_is_private(absolute) && chain_is_private(canonical);
}

Result<fs::path, ModelRuntimeError> bind_runtime_near_model(const fs::path& model_path) {
  RuntimeSearchPaths search;
  for (fs::path& dir : runtime_directories_near_model(model_path)) {
    if (is_private_directory(dir)) {
      search.directories.push_back(std::move(dir));
    } else if (std::error_code ec; fs::exists(dir, ec)) {
      log_warn("onnx", [&] {
        return fmt::format("not searching {} for the ONNX Runtime: others may write to it", dir.string());
      });
    }
  }
  return bind_discovered_runtime(search);
}

}  // namespace mln::onnx
