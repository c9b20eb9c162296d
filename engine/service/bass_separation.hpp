#pragma once
// The separation stage of a transcription: brings the recording to 44100 Hz
// stereo, runs the bass specialist over it and returns the bass stem; and
// makes the backing without bass from the recording and that stem.
//
// Thread: the calling (worker) thread; progress arrives synchronously on it.
// The token may be cancelled from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/result.hpp"
#include "core/cancel/cancellation_token.hpp"
#include "core/demix/separation.hpp"
#include "core/onnx/runtime_library.hpp"
#include "core/pcm/audio_buffer.hpp"

namespace mln::service {

// What the pipeline hears of one separator event.
struct SeparationProgress {
  std::optional<std::uint64_t> completed = std::nullopt;  // segments done
  std::optional<std::uint64_t> total = std::nullopt;
  float fraction = 0.0f;  // clamped to [0, 1]
  bool loading = false;   // verifying the model or building the session

  friend bool operator==(const SeparationProgress&, const SeparationProgress&) = default;
};

using SeparationProgressCallback = std::shared_ptr<const std::function<void(const SeparationProgress&)>>;

// The separator's sink around the pipeline's callback.
demix::ProgressSink forward_separation_progress(SeparationProgressCallback callback);

// The bass stem (stereo, 44100 Hz, interleaved) of `source`, or the error
// text: "operation cancelled", "bass separation preprocess failed: {}", the
// separator's text, "bass stem missing from separation result". The model
// carries the digest it must have (the installed model's unless a test or
// a benchmark says otherwise).
Result<pcm::AudioBuffer, TextError> separate_bass_stem(const pcm::AudioBuffer& source,
                                                       const demix::SeparationModelFile& model,
                                                       const std::optional<onnx::ExactRuntimeLibrary>& runtime_library,
                                                       const cancel::CancellationToken& token,
                                                       SeparationProgressCallback progress,
                                                       std::function<void()> before_first_segment = nullptr);

// source - bass per sample, clamped to [-1, 1], in the bass stem's layout
// and rate; source samples past the end of the stem are only clamped. Error:
// "bass-muted playback preprocess failed: {}".
Result<pcm::AudioBuffer, TextError> bass_muted_accompaniment(const pcm::AudioBuffer& source,
                                                             const pcm::AudioBuffer& bass);

// The first stem of kind bass; the others are dropped.
std::optional<demix::SeparatedStem> find_bass_stem(std::vector<demix::SeparatedStem> stems);

}  // namespace mln::service
