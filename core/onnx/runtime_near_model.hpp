#pragma once
// Finding the ONNX Runtime library near a model file, for callers that have
// no runtime record of their own.
//
// The walk climbs from the model to the file system root, so on its own it
// would load a library that anyone planted in a shared place on the way
// ("/tmp/onnxruntime", a world-writable project folder). Only private
// directories are therefore searched: those that neither they nor any
// directory above them let anyone but the owner write.

#include <filesystem>
#include <vector>

#include "core/base/result.hpp"
#include "core/onnx/model_runtime_error.hpp"

namespace mln::onnx {

// For the model path made absolute, then each of its ancestors up to the
// root: "Frameworks", "models/onnxruntime" and "onnxruntime" under it,
// nearest first, a directory listed once (compared component by component).
std::vector<std::filesystem::path> runtime_directories_near_model(const std::filesystem::path& model_path);

// An existing directory that no one but the owner may write, and whose every
// ancestor (before and after resolving links) is the same.
bool is_private_directory(const std::filesystem::path& dir);

// Binds the first runtime library found in the private directories of
// runtime_directories_near_model; gives its path.
Result<std::filesystem::path, ModelRuntimeError> bind_runtime_near_model(const std::filesystem::path& model_path);

}  // namespace mln::onnx
