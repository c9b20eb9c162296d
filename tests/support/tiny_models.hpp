#pragma once
// The smallest ONNX models, written at test time by models/tiny_models.py
// with Debian's python (its python3-onnx), and the installed runtime library
// they run on.

#include <filesystem>
#include <string_view>

namespace mln::test {

// The repository root the tests were built from (MLN_SOURCE_DIR).
std::filesystem::path source_dir();

// resources/models/onnxruntime/linux-x64/libonnxruntime.so, put there by setup.
std::filesystem::path installed_onnx_runtime();

// Writes model `name` ("add": sum = a + b over float [n]) to `path`; throws
// when the generator fails.
void write_tiny_model(std::string_view name, const std::filesystem::path& path);

}  // namespace mln::test
