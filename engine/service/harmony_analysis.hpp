#pragma once
// The harmony stage of a transcription: tempo, key and chords of the source
// recording as one HarmonyAnalysis. It is the body of the harmony thread
// that runs beside the bass separation.
//
//   HarmonyAnalysisCallback    receives a copy of the result on this thread
//   TempoStep                  the tempo analysis the stage calls
//   key_signature_from_key     a tracked key as the document's key
//   chord_region_from_segment  a detected chord as an editor region
//   next_chord_region, collect_chord_regions
//   smooth_frame_chroma        the 0.25 / 0.5 / 0.25 profile smoothing
//   reported_tempo             the tempo within 20..300, or none
//   run_harmony_analysis       the whole stage
//
// Thread: the harmony thread; the source is only read. Realtime-safe: no.
// The stage reports no progress; given a token, it stops within a frame of
// its steps' loops once the token is cancelled.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/bpm/tempo_analysis.hpp"
#include "core/cancel/cancellation_token.hpp"
#include "core/harmony/chord_region.hpp"
#include "core/pcm/audio_buffer.hpp"
#include "core/spectrum/frame_features.hpp"
#include "core/tonality/chord_segment.hpp"
#include "core/tonality/key_scores.hpp"
#include "engine/service/transcription_result.hpp"

namespace mln::service {

inline constexpr bpm::BpmRange kHarmonyTempoRange{70.0f, 180.0f};
inline constexpr float kMinBeatSegmentS = 0.25f;
inline constexpr std::string_view kKeyTrackerLabel = "key-tracker-v2";

using HarmonyAnalysisCallback = std::shared_ptr<const std::function<void(HarmonyAnalysis)>>;

// Takes the mono mixdown and the BPM range.
using TempoStep =
    std::function<Result<bpm::TempoAnalysis, bpm::TempoError>(const pcm::AudioBuffer& mono, bpm::BpmRange range)>;

// Sharp tonic name; mode "major", "minor" or "unknown"; confidence copied.
harmony::KeySignature key_signature_from_key(const tonality::KeyEstimate& key);

// None for a no-chord segment or one without a symbol. The degree is taken
// under the key unless it has none or gives no label, then the segment's.
std::optional<harmony::ChordRegion> chord_region_from_segment(const tonality::ChordSegment& segment,
                                                              const tonality::KeyEstimate& key);

// The next segment of `remaining` that gives a region; the segments passed
// over, and that one, leave `remaining`.
std::optional<harmony::ChordRegion> next_chord_region(std::span<const tonality::ChordSegment>& remaining,
                                                      const tonality::KeyEstimate& key);

std::vector<harmony::ChordRegion> collect_chord_regions(std::span<const tonality::ChordSegment> segments,
                                                        const tonality::KeyEstimate& key);

// With 3 frames or more, each profile becomes the weighted mean of its own
// (0.5) and its neighbours' (0.25) unsmoothed profiles, divided by its sum.
void smooth_frame_chroma(std::span<spectrum::FrameFeatures> frames);

std::optional<float> reported_tempo(float bpm) noexcept;

// Errors read "chord analysis failed: {}". A failure invokes nothing; the
// callback handle is released before returning on every path. The tempo
// step is bpm::analyze_tempo unless a test gives another.
Result<HarmonyAnalysis, TextError> run_harmony_analysis(const pcm::AudioBuffer& source,
                                                        HarmonyAnalysisCallback analysis_callback);
Result<HarmonyAnalysis, TextError> run_harmony_analysis(const pcm::AudioBuffer& source,
                                                        HarmonyAnalysisCallback analysis_callback,
                                                        const TempoStep& tempo_step);
// As above; a cancelled token ends the stage with "operation cancelled"
// within a frame of whatever step runs, and the callback is not called.
Result<HarmonyAnalysis, TextError> run_harmony_analysis(const pcm::AudioBuffer& source,
                                                        HarmonyAnalysisCallback analysis_callback,
                                                        const TempoStep& tempo_step,
                                                        const cancel::CancellationToken& cancel);

}  // namespace mln::service
