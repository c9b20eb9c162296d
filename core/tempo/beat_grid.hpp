#pragma once
// The beat grid of a recording from its onsets and tempo: beats by the HMM
// tracker (re-tracked with a refined tempo where the intervals vary), the
// time signature, downbeats one bar apart and the grid's stability.

#include <cstdint>
#include <span>
#include <utility>

#include "core/base/result.hpp"
#include "core/tempo/analysis_records.hpp"
#include "core/tempo/dsp_error.hpp"

namespace mln::tempo {

// Onset times in seconds, any order. Beats in overlapping varying windows
// may appear twice. Fails for a tempo outside (0, 300], no onsets, no beats
// from the tracker, and with the errors of the steps.
Result<std::pair<BeatGrid, float>, DspError> generate_beat_grid(std::span<const float> onset_times,
                                                                std::uint32_t sample_rate,
                                                                float bpm, float confidence);

}  // namespace mln::tempo
