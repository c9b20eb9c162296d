#pragma once
// The whole road from a recording to fingered bass notes: decoding and the
// waveform when the job does not bring them, the harmony stage on a scoped
// thread beside the bass separation, note detection on the stem (or on the
// recording without one), and fingering.
//
//   StageProgress, PipelineCallbacks    what the pipeline reports through
//   TranscriptionOutcome                Cancelled, Failed or Done
//   build_waveform_overview             columns and levels of a recording
//   detection_pitch_range               the MIDI range notes are looked for in
//   run_transcription_pipeline          the whole road
//   run_separation_and_harmony          the two long stages side by side
//   run_note_detection                  Basic Pitch, fusion, CREPE, clustering
//
// Thread: the calling (worker) thread, plus one harmony thread per call that
// is always joined before the call returns. The callbacks may be called from
// either thread. Cancellation is read at fixed points, inside the decode and
// the harmony stage's frame loops, and inside the model runs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/result.hpp"
#include "core/cancel/cancellation_token.hpp"
#include "core/models/model_files.hpp"
#include "core/onnx/runtime_library.hpp"
#include "core/pcm/audio_buffer.hpp"
#include "engine/domain/fingering.hpp"
#include "engine/domain/tuning.hpp"
#include "engine/infra/decode_audio.hpp"
#include "engine/service/harmony_analysis.hpp"
#include "engine/service/model_discovery.hpp"
#include "engine/service/note_postprocess.hpp"
#include "engine/service/transcription_result.hpp"
#include "engine/service/worker_jobs.hpp"

namespace mln::service {

// Stage ids: "decode", "waveform", "separate", "harmony", "transcribe", "tab".
struct StageProgress {
  std::string stage{};
  std::string message{};
  float fraction = 0.0f;

  friend bool operator==(const StageProgress&, const StageProgress&) = default;
};

using StageProgressCallback = std::shared_ptr<const std::function<void(const StageProgress&)>>;
using StemsCallback = std::shared_ptr<const std::function<void(pcm::AudioBuffer bass, pcm::AudioBuffer accompaniment)>>;

struct PipelineCallbacks {
  StageProgressCallback progress{};
  HarmonyAnalysisCallback analysis{};  // optional; called on the harmony thread
  StemsCallback stems{};               // optional; called once, after the harmony thread ended
  AppLocale language = 0;              // 1 and 2 give the Chinese texts
};

namespace outcome {
struct Cancelled {
  friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
struct Failed {
  std::string message{};
  std::optional<infra::DecodeRefusal> refusal{};  // the recording's, when it was refused
  friend bool operator==(const Failed&, const Failed&) = default;
};
struct Done {
  TranscriptionResult result{};
};
}  // namespace outcome

using TranscriptionOutcome = std::variant<outcome::Cancelled, outcome::Failed, outcome::Done>;

inline constexpr std::string_view kHarmonyThreadName = "mln-harmony";
inline constexpr std::string_view kHarmonyPanicMessage = "Harmony analysis thread panicked";

struct DetectionPitchRange {
  std::uint8_t low = 0;
  std::uint8_t high = 0;

  friend bool operator==(const DetectionPitchRange&, const DetectionPitchRange&) = default;
};

// The recording's overview columns and their level pyramid; a failed
// allocation gives the codec's "audio allocation failed" text.
Result<WaveformOverview, TextError> build_waveform_overview(const pcm::AudioBuffer& audio);

// Lowest open string up to the highest open string + 16 (+ 1 more on a
// separated stem), within 0..127.
DetectionPitchRange detection_pitch_range(domain::Tuning tuning, bool separated) noexcept;

// The note detection as the pipeline calls it; run_note_detection unless a
// test or a benchmark gives another.
using NoteDetection = std::function<Result<std::vector<domain::FingeringInput>, TextError>(
    const pcm::AudioBuffer& audio, bool separated, const std::filesystem::path& basic_pitch_model,
    const std::filesystem::path& crepe_model, const std::optional<onnx::ExactRuntimeLibrary>& runtime_library,
    DetectionPitchRange range, const cancel::CancellationToken& cancel, const PipelineCallbacks& callbacks)>;

// What a caller may change of the pipeline's stages. The program keeps the
// defaults; tests run stand-in separators through the digest.
struct PipelineStages {
  std::string separation_sha256 = std::string(models::separation_model.sha256);
  NoteDetection note_detection{};  // empty: run_note_detection
  TempoStep tempo_step{};          // empty: the harmony stage's own
};

// `kept_bass` is the project's bass stem: when nothing is separated now and
// it lasts as long as the recording, the notes are detected on it.
TranscriptionOutcome run_transcription_pipeline(const std::filesystem::path& source_path,
                                                std::optional<pcm::SharedAudio> source,
                                                std::optional<WaveformOverview> waveform,
                                                const TranscribeSettings& settings, const AiModelSet& models,
                                                const cancel::CancellationToken& cancel, PipelineCallbacks callbacks,
                                                const PipelineStages& stages = {},
                                                std::optional<pcm::SharedAudio> kept_bass = std::nullopt);

// A separation that did not run, the bass stem, or its error text.
struct SeparationNotRun {
  friend bool operator==(const SeparationNotRun&, const SeparationNotRun&) = default;
};
using SeparationResult = std::variant<SeparationNotRun, pcm::AudioBuffer, TextError>;

struct SeparationAndHarmony {
  Result<HarmonyAnalysis, TextError> harmony;
  SeparationResult separation;
};

// The harmony thread is joined before this returns, on every path; anything
// it throws (the analysis callback included) becomes "Harmony analysis
// thread panicked". A thread that cannot start fails the harmony with
// "Failed to start harmony analysis thread: {}" and nothing is separated.
SeparationAndHarmony run_separation_and_harmony(const pcm::AudioBuffer& source, bool separate,
                                                const PipelineCallbacks& callbacks, const AiModelSet& models,
                                                const cancel::CancellationToken& cancel,
                                                const PipelineStages& stages = {});

// The detected notes, and each onset found below the range in the same
// activations: counted for the user and heard by the bar-1 decision, never
// kept, and without any effect on the kept ones.
struct DetectedNotes {
  std::vector<domain::FingeringInput> inputs;
  std::vector<LowOnset> below_range;
};

// One Basic Pitch run on the recording, or the raw and enhanced stem runs
// fused and refined with CREPE. Both sessions live for this call only.
Result<DetectedNotes, TextError> detect_bass_notes(
    const pcm::AudioBuffer& audio, bool separated, const std::filesystem::path& basic_pitch_model,
    const std::filesystem::path& crepe_model, const std::optional<onnx::ExactRuntimeLibrary>& runtime_library,
    DetectionPitchRange range, const cancel::CancellationToken& cancel, const PipelineCallbacks& callbacks);

// detect_bass_notes without the notes below the range.
Result<std::vector<domain::FingeringInput>, TextError> run_note_detection(
    const pcm::AudioBuffer& audio, bool separated, const std::filesystem::path& basic_pitch_model,
    const std::filesystem::path& crepe_model, const std::optional<onnx::ExactRuntimeLibrary>& runtime_library,
    DetectionPitchRange range, const cancel::CancellationToken& cancel, const PipelineCallbacks& callbacks);

}  // namespace mln::service
