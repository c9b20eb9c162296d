#pragma once
// Basic Pitch, the polyphonic note model: a session over its ONNX file and a
// run that cuts any buffer into the model's two-second windows and stitches
// its note and onset outputs into two planes over the whole audio.
//
//   auto session = load_basic_pitch_with_runtime(model, library);
//   auto planes = run_basic_pitch(*session, stem, token, [](float f) { ... });
//
// The model's interface: mono 22050 Hz input "serving_default_input_2:0"
// [1, 43844, 1] of raw samples; note "StatefulPartitionedCall:1" and onset
// "StatefulPartitionedCall:2" outputs [1, 172, 88] (bins are MIDI 21..108).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/base/result.hpp"
#include "core/cancel/cancellation_token.hpp"
#include "core/onnx/runtime_library.hpp"
#include "core/onnx/session.hpp"
#include "core/pcm/audio_buffer.hpp"
#include "core/pitch/pitch_error.hpp"

namespace mln::pitch {

inline constexpr std::uint32_t kBasicPitchSampleRate = 22050;  // Hz
inline constexpr std::uint64_t kBasicPitchBins = 88;
inline constexpr std::uint8_t kBasicPitchLowestPitch = 21;  // MIDI pitch of bin 0
inline constexpr std::uint64_t kBasicPitchWindow = 43844;   // samples
inline constexpr std::uint64_t kBasicPitchHop = 36164;      // samples
inline constexpr std::uint64_t kBasicPitchLeadIn = 3840;    // zeros ahead of the audio
inline constexpr std::uint64_t kBasicPitchEdgeFrames = 15;  // dropped at each side of a window

// Frames x 88 values each, row-major (frame f, bin b at f * 88 + b).
// Invariant: both planes have the same length, a multiple of 88.
struct BasicPitchActivations {
  std::vector<float> note;
  std::vector<float> onset;

  std::uint64_t frames() const noexcept { return note.size() / kBasicPitchBins; }
  friend bool operator==(const BasicPitchActivations&, const BasicPitchActivations&) = default;
};

// Seconds from the start of the audio to frame f, in single precision:
// f * 256 / 22050 - floor(f / 172) * 0.010326076 (each window of 172 frames
// is a little shorter than 172 hops).
float basic_pitch_frame_time(std::uint64_t frame) noexcept;

// floor(n * 142 / 36164) frames for n samples at 22050 Hz.
std::uint64_t basic_pitch_expected_frames(std::uint64_t samples) noexcept;

// Refuses planes of different lengths or a length that is not whole frames.
Result<BasicPitchActivations, PitchError> make_basic_pitch_activations(std::vector<float> note,
                                                                       std::vector<float> onset);

// An open session of the model; one run at a time, any number of runs.
class BasicPitchSession {
 public:
  explicit BasicPitchSession(onnx::Session session) : session_(std::move(session)) {}
  onnx::Session& session() noexcept { return session_; }

 private:
  onnx::Session session_;
};

// Binds the ONNX Runtime library found in the private directories around
// the model file, nearest first, up to the root (see
// core/onnx/runtime_near_model.hpp). For callers without a runtime record.
Result<void, PitchError> discover_runtime_near_model(const std::filesystem::path& model_path);

// Binds the runtime library found near the model, then opens the session.
Result<BasicPitchSession, PitchError> load_basic_pitch(const std::filesystem::path& model_path);

// Binds exactly `runtime` (the process keeps the first library it binds),
// then opens the session.
Result<BasicPitchSession, PitchError> load_basic_pitch_with_runtime(const std::filesystem::path& model_path,
                                                                    const onnx::ExactRuntimeLibrary& runtime);

// Progress fractions in 0..1 on the calling thread, the last one exactly 1.
using ProgressCallback = std::function<void(float)>;

// Any layout and rate: averaged to mono and resampled to 22050 Hz first.
// Empty audio gives empty planes without a model call or a progress call.
// A cancellation, also one during a model call, gives Cancelled.
Result<BasicPitchActivations, PitchError> run_basic_pitch(BasicPitchSession& session, const pcm::AudioBuffer& audio,
                                                          const cancel::CancellationToken& cancellation,
                                                          const ProgressCallback& progress);

}  // namespace mln::pitch
