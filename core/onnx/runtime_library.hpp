#pragma once
// Finding, describing and binding the one ONNX Runtime library of the process.
//
// The library is found in a list of directories, described exactly (canonical
// path, size, SHA-256) and loaded once under a process-wide lock. The first
// path ever requested is latched for the life of the process; any other path
// is refused afterwards. Every ensure_onnx_runtime_bound re-hashes the file,
// so a library changed after it was described is never used.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/onnx/model_runtime_error.hpp"

namespace mln::onnx {

struct ExactRuntimeLibrary {
  std::filesystem::path path;  // canonical
  std::string sha256;          // 64 lower-case hexadecimal digits
  std::uint64_t size = 0;      // bytes

  friend bool operator==(const ExactRuntimeLibrary&, const ExactRuntimeLibrary&) = default;
};

struct RuntimeSearchPaths {
  std::optional<std::filesystem::path> explicit_library = std::nullopt;
  std::vector<std::filesystem::path> directories = {};  // no duplicates, in order of preference
};

// The file names tried in one directory, in order.
std::vector<std::filesystem::path> runtime_library_candidates(const std::filesystem::path& directory);

// The explicit library when it is a regular file (directories then unsearched),
// else the first existing candidate of the directories.
Result<std::filesystem::path, TextError> discover_runtime_library(const RuntimeSearchPaths& search);

Result<ExactRuntimeLibrary, ModelRuntimeError> describe_exact_runtime_library(
    const std::filesystem::path& path);

// Re-reads size and digest of the file and compares them with the record.
Result<void, ModelRuntimeError> verify_exact_runtime_library(const ExactRuntimeLibrary& library);

// Loads the library once per process; see the header comment for the latch.
Result<void, ModelRuntimeError> bind_exact_runtime_library(const ExactRuntimeLibrary& library);

// What every caller uses before opening a model session: verify, then bind.
Result<void, ModelRuntimeError> ensure_onnx_runtime_bound(const ExactRuntimeLibrary& library);

// discover, describe, ensure bound; gives the discovered path.
Result<std::filesystem::path, ModelRuntimeError> bind_discovered_runtime(const RuntimeSearchPaths& search);

// The file's SHA-256, read in 64 KiB blocks.
Result<std::string, ModelRuntimeError> sha256_file_hex(const std::filesystem::path& path);

}  // namespace mln::onnx
