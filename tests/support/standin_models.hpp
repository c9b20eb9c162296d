#pragma once
// Small stand-in separation models with the real model's tensor interface
// (input "mix" [1, 2, 343980], output "stems" [1, 4, 2, 343980]; drums,
// bass, other, vocals), built with the test support from
// tests/support/models/standin_models.py:
//   bass  = the mix through a fixed 255-tap low-pass FIR (1 kHz), other =
//   the mix minus the bass, drums and vocals silent.
// Variants for the error paths share the same input.

#include <filesystem>
#include <string_view>

namespace mln::test {

inline constexpr std::string_view standin_separation = "standin_separation.onnx";
inline constexpr std::string_view standin_separation_one_row = "standin_separation_one_row.onnx";    // [1, 1, 2, T]
inline constexpr std::string_view standin_separation_3d = "standin_separation_3d.onnx";              // [1, 4, T]
inline constexpr std::string_view standin_separation_renamed = "standin_separation_renamed.onnx";    // "audio" -> "separated"
inline constexpr std::string_view standin_separation_two_outputs = "standin_separation_two_outputs.onnx";  // "levels" [1, 4], then "stems"
inline constexpr std::string_view standin_separation_short = "standin_separation_short.onnx";        // [1, 4, 2, 342980]

// The path of a stand-in model file; the file exists once the test support is built.
std::filesystem::path standin_model(std::string_view file_name);

}  // namespace mln::test
