#pragma once
// Tempo candidates from combs of beat positions laid over the onsets: each
// tempo on a grid scores the share of comb teeth that find an onset close
// by.

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/bpm_candidate.hpp"
#include "core/tempo/dsp_error.hpp"

namespace mln::tempo {

// Tempos min_bpm, min_bpm + resolution, ... up to max_bpm (a step too small
// to change the tempo in single precision ends the grid there). Confidences
// are scores relative to the best tempo; candidates below 0.1 are dropped;
// highest first, grid order among equals. A tooth is hit by an onset within
// 5 to 15 % of a period (10 % at 120 BPM).
// A single onset gives an empty list with a warning. Fails with invalid
// input for no onsets, a zero rate, a range that is not 0 < min < max or a
// resolution not above 0; with a numerical error when a tempo's period is
// below one sample.
Result<std::vector<BpmCandidate>, DspError> comb_filter_tempo_candidates(
    std::span<const std::uint64_t> onsets, std::uint32_t sample_rate, float min_bpm, float max_bpm,
    float resolution);

}  // namespace mln::tempo
