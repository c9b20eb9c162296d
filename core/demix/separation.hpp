#pragma once
// Separating the bass of a whole recording with the HT Demucs bass
// specialist, a model that splits one fixed-length stereo segment:
//
//   input  "mix"   [1, 2, 343980]     left plane, then right plane
//   output "stems" [1, S, 2, T]       drums, bass, other, vocals; bass is row 1
//
// The recording is cut into segments every 257985 frames (three quarters
// of a segment), the last one zero-padded; the bass row of each output is
// overlap-added under a trapezoid window and normalised by the summed
// weights. Before the first segment the model file is verified and the
// session built; both live for the one call.
//
// Index: configuration, run plan, the call, its steps (input, planes, chunk).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/demix/overlap_add.hpp"
#include "core/demix/separated_stems.hpp"
#include "core/demix/separation_error.hpp"
#include "core/demix/separation_progress.hpp"
#include "core/demix/separation_session.hpp"
#include "core/models/model_files.hpp"
#include "core/onnx/runtime_library.hpp"
#include "core/pcm/audio_buffer.hpp"

namespace mln::demix {

// ---------------------------------------------------------------------------
// configuration

// A model file and the digest it must have. The digest travels with the
// path so that tests and benchmarks can run a stand-in; the program always
// expects the digest of the model setup installs.
struct SeparationModelFile {
  std::filesystem::path path;
  std::string sha256 = std::string(models::separation_model.sha256);
};

struct SeparationConfig {
  std::optional<SeparationModelFile> model = std::nullopt;
  // Without it, a runtime library is searched near the model file.
  std::optional<onnx::ExactRuntimeLibrary> runtime_library = std::nullopt;
};

// The model path replaced by `path`, expecting the installed model's digest.
SeparationConfig set_separation_model_path(SeparationConfig config, const std::filesystem::path& path);
SeparationConfig set_separation_model(SeparationConfig config, SeparationModelFile model);
SeparationConfig set_separation_runtime_library(SeparationConfig config, onnx::ExactRuntimeLibrary library);

// ---------------------------------------------------------------------------
// run plan

inline constexpr std::uint32_t kSeparationSampleRate = 44100;
inline constexpr std::uint64_t kSpecialistSegmentFrames = 343980;  // 7.8 s
inline constexpr std::uint64_t kSpecialistHopFrames = 257985;      // three quarters

struct SpecialistRunPlan {
  std::string model_id = "htdemucs-ft-bass";
  std::string model_name = "htdemucs_ft_bass";
  std::string expected_sha256;
  std::vector<std::string> declared_stems = {"drums", "bass", "other", "vocals"};
  std::uint64_t target_row = 1;
  std::uint64_t segment = kSpecialistSegmentFrames;
  std::uint64_t hop = kSpecialistHopFrames;
  std::filesystem::path model_path;
  std::optional<onnx::ExactRuntimeLibrary> runtime_library;
};

// ---------------------------------------------------------------------------
// the call

// 44100 Hz stereo (interleaved or planar) in, one bass stem out. Fails with
// ModelNotFound before touching any file when the configuration has no
// model. A non-finite input sample is read as 0.
Result<SeparationOutput, SeparationError> separate_stems(const SeparationConfig& config, const pcm::AudioBuffer& input,
                                                         const SeparationContext& context);

Result<SeparationOutput, SeparationError> run_specialist_separation(const SpecialistRunPlan& plan,
                                                                    const pcm::AudioBuffer& input,
                                                                    const SeparationContext& context);

// ---------------------------------------------------------------------------
// steps

// UnsupportedSampleRate, or UnsupportedChannelLayout "HTDemucs requires
// stereo input" unless stereo or two-channel.
Result<void, SeparationError> check_separation_input(const pcm::AudioBuffer& input);

// Inference "HTDemucs specialist target row {} is outside {} declared stems".
Result<std::vector<SeparationTarget>, SeparationError> select_target_rows(const SpecialistRunPlan& plan);

// The model input: one buffer of 2 x segment floats (left plane, then
// right), refilled in place for every segment.
struct InputPlanes {
  std::uint64_t segment = 0;
  std::vector<float> data;

  std::span<const float> joined() const noexcept { return data; }
};

InputPlanes new_input_planes(std::uint64_t segment);

// Frames offset.. of the input, zero past its end and for non-finite samples.
Result<void, SeparationError> fill_input_planes(InputPlanes& planes, const pcm::AudioBuffer& input,
                                                std::uint64_t offset, const SeparationContext& context);

// Four dimensions, the first 1 and the third 2; else Inference "unexpected
// HTDemucs output shape: [..]".
Result<void, SeparationError> check_output_shape(std::span<const std::int64_t> shape);

struct ChunkState {
  std::uint64_t valid_frames = 0;
  OverlapAddAccumulator& accumulator;
  std::span<const SeparationTarget> targets;
  std::uint64_t frame_offset = 0;
};

// Runs one segment and adds its target rows.
Result<void, SeparationError> run_separation_chunk(SeparationSession& session, const InputPlanes& planes,
                                                   const SeparationContext& context, ChunkState chunk);

}  // namespace mln::demix
