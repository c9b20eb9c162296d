#pragma once
// CREPE, the monophonic pitch model: its 360 pitch-bin probabilities for
// every 10 ms frame of a stem, evaluated only where the caller asks and the
// audio is not near-silent; the other frames keep all-zero rows.
//
// The model's interface: input "frames" [k, 1024] of raw 16 kHz samples (no
// normalisation: a model that wants it does it inside its graph), output
// "probabilities" [k, 360].

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/cancel/cancellation_token.hpp"
#include "core/onnx/runtime_library.hpp"
#include "core/onnx/session.hpp"
#include "core/pcm/audio_buffer.hpp"
#include "core/pitch/basic_pitch.hpp"
#include "core/pitch/pitch_error.hpp"

namespace mln::pitch {

inline constexpr std::uint32_t kCrepeSampleRate = 16000;  // Hz
inline constexpr std::uint64_t kCrepeHop = 160;           // samples, 10 ms
inline constexpr std::uint64_t kCrepeFrameLength = 1024;  // samples around the frame's centre
inline constexpr std::uint64_t kCrepeBins = 360;

// Frames x 360 values, row-major; row f is the frame centred on sample
// f x 160 (f x 10 ms). Frames = samples / 160 + 1.
struct CrepeActivations {
  std::vector<float> probabilities;

  std::uint64_t frames() const noexcept { return probabilities.size() / kCrepeBins; }
  friend bool operator==(const CrepeActivations&, const CrepeActivations&) = default;
};

// Refuses a value count that is not whole rows.
Result<CrepeActivations, PitchError> make_crepe_activations(std::vector<float> probabilities);

class CrepeSession {
 public:
  CrepeSession(onnx::Session session, std::uint64_t batch_size) : session_(std::move(session)), batch_size_(batch_size) {}

  onnx::Session& session() noexcept { return session_; }
  std::uint64_t batch_size() const noexcept { return batch_size_; }    // frames per model call, never 0
  std::uint64_t frame_stride() const noexcept { return frame_stride_; }  // 1: every frame its own position

 private:
  onnx::Session session_;
  std::uint64_t batch_size_;
  std::uint64_t frame_stride_ = 1;
};

// A batch size of 0 is refused before anything is loaded. Binds the runtime
// found near the model, or exactly `runtime`, then opens the session.
Result<CrepeSession, PitchError> load_crepe(const std::filesystem::path& model_path, std::uint64_t batch_size);
Result<CrepeSession, PitchError> load_crepe_with_runtime(const std::filesystem::path& model_path,
                                                         std::uint64_t batch_size,
                                                         const onnx::ExactRuntimeLibrary& runtime);

// Averaged to mono and resampled to 16 kHz first. Mask byte f non-zero asks
// for frame f; frames past the mask are not asked for; no mask asks for all.
// With a gate > 0 a frame whose 1024-sample window has an RMS below it is
// skipped. Empty audio gives empty activations and no progress call.
Result<CrepeActivations, PitchError> run_crepe(CrepeSession& session, const pcm::AudioBuffer& audio,
                                               std::optional<std::span<const std::uint8_t>> mask, float gate,
                                               const cancel::CancellationToken& cancellation,
                                               const ProgressCallback& progress);

}  // namespace mln::pitch
