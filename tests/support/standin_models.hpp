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
// Every stem row is the mix itself, for exact overlap-add checks.
inline constexpr std::string_view standin_separation_identity = "standin_separation_identity.onnx";
// Runs until the run is terminated (a Loop without end).
inline constexpr std::string_view standin_separation_loop = "standin_separation_loop.onnx";
inline constexpr std::string_view standin_separation_one_row = "standin_separation_one_row.onnx";    // [1, 1, 2, T]
inline constexpr std::string_view standin_separation_3d = "standin_separation_3d.onnx";              // [1, 4, T]
inline constexpr std::string_view standin_separation_renamed = "standin_separation_renamed.onnx";    // "audio" -> "separated"
inline constexpr std::string_view standin_separation_two_outputs = "standin_separation_two_outputs.onnx";  // "levels" [1, 4], then "stems"
inline constexpr std::string_view standin_separation_short = "standin_separation_short.onnx";        // [1, 4, 2, 342980]

// Stand-in pitch models whose outputs are their input samples, so a test can
// check every stitched value: Basic Pitch (input "serving_default_input_2:0"
// [1, 43844, 1]) gives window samples 0..15135 as the note plane and
// 15136..30271 as the onset plane, each [1, 172, 88]; CREPE (input "frames"
// [k, 1024]) gives each frame's first 360 samples as its row of
// "probabilities" [k, 360]. The _loop variants never return unless their run
// is terminated.
inline constexpr std::string_view standin_basic_pitch = "standin_basic_pitch.onnx";
inline constexpr std::string_view standin_basic_pitch_rank2 = "standin_basic_pitch_rank2.onnx";          // [172, 88]
inline constexpr std::string_view standin_basic_pitch_30_frames = "standin_basic_pitch_30_frames.onnx";  // [1, 30, 88]
inline constexpr std::string_view standin_basic_pitch_87_bins = "standin_basic_pitch_87_bins.onnx";      // [1, 172, 87]
inline constexpr std::string_view standin_basic_pitch_4d = "standin_basic_pitch_4d.onnx";                // [1, 172, 88, 1]
inline constexpr std::string_view standin_basic_pitch_loop = "standin_basic_pitch_loop.onnx";
inline constexpr std::string_view standin_crepe = "standin_crepe.onnx";
inline constexpr std::string_view standin_crepe_361 = "standin_crepe_361.onnx";              // [k, 361]
inline constexpr std::string_view standin_crepe_3d = "standin_crepe_3d.onnx";                // [k, 360, 1]
inline constexpr std::string_view standin_crepe_extra_row = "standin_crepe_extra_row.onnx";  // [k + 1, 360]
inline constexpr std::string_view standin_crepe_loop = "standin_crepe_loop.onnx";

// The path of a stand-in model file; the file exists once the test support is built.
std::filesystem::path standin_model(std::string_view file_name);

}  // namespace mln::test
