#pragma once
// Tempo candidates from the autocorrelation of an onset impulse train on the
// analysis frame grid.

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/bpm_candidate.hpp"
#include "core/tempo/dsp_error.hpp"

namespace mln::tempo {

// Candidates inside [min_bpm, max_bpm], highest confidence first; the
// confidence is the peak's share of the largest autocorrelation value.
// Onsets are sample positions in any order, framed at `hop_size`.
// A single onset, or a lag range the train is too short for, gives an empty
// list with a warning. Fails with invalid input for no onsets, a zero rate
// or hop, or a range that is not 0 < min < max; with a processing error when
// every onset falls into the first frame.
Result<std::vector<BpmCandidate>, DspError> autocorrelation_tempo_candidates(
    std::span<const std::uint64_t> onsets, std::uint32_t sample_rate, std::uint64_t hop_size,
    float min_bpm, float max_bpm);

struct AcfPeak {
  std::uint64_t lag = 0;
  float value = 0.0f;
  friend bool operator==(const AcfPeak&, const AcfPeak&) = default;
};

// Interior local maxima of `values` (whose first element is at `first_lag`)
// standing out from both neighbours by at least a tenth of the stretch's
// largest value, highest first.
std::vector<AcfPeak> acf_peaks(std::span<const float> values, std::uint64_t first_lag);

}  // namespace mln::tempo
