#pragma once
// The one entry of the tempo library: tempo, beat grid and key of a mono
// recording.
//
// The stages run in order on the caller's thread: loudness normalisation,
// silence trimming, onsets (energy flux, then spectral flux, HFC and HPSS
// with consensus voting), tempo (legacy and tempogram estimates, fused), the
// beat grid, the key. A stage that fails either ends the call with its error
// or degrades to a documented default with a warning in the log and, for
// the result's own checks, in `metadata.warnings`.
//
// Beat times and `duration_seconds` are on the trimmed signal's axis;
// `metadata.trim_start_samples` says how much was cut from the start.
//
// On a thread whose work is cancelled (core/cancel/thread_cancel.hpp) the
// call ends within a frame of any stage by throwing cancel::Interrupted.

#include <cstdint>
#include <span>

#include "core/base/result.hpp"
#include "core/tempo/analysis_config.hpp"
#include "core/tempo/analysis_records.hpp"
#include "core/tempo/dsp_error.hpp"

namespace mln::tempo {

// The samples are never modified. Fails with "Invalid input: Empty audio
// samples" before "Invalid input: Invalid sample rate", and with
// "Processing error: Audio is entirely silent after trimming".
// Thread: any; separate calls may run at the same time.
Result<AnalysisResult, DspError> analyze_audio(std::span<const float> samples,
                                               std::uint32_t sample_rate, AnalysisConfig config);

// The result's own warnings, appended in order: the tempo failure (when
// `bpm_failed`), then grid stability below 0.5, key confidence below 0.3 and
// key clarity below 0.2 (which also raises WeakTonality).
void add_result_warnings(AnalysisResult& result, bool bpm_failed);

}  // namespace mln::tempo
