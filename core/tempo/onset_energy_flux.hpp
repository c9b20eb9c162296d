#pragma once
// Onsets from rises of the frame RMS of the time signal.

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/dsp_error.hpp"

namespace mln::tempo {

// Onset sample positions, ascending, at multiples of `hop_size` and inside
// the signal. The flux is the rise of the RMS from one frame to the next; a
// peak counts when it exceeds 10^(threshold_db / 20) times the largest rise.
// Picks closer than hop_size / 2 to the one kept before are dropped.
// Fails with invalid input for a frame or hop size of 0.
Result<std::vector<std::uint64_t>, DspError> detect_energy_flux_onsets(
    std::span<const float> samples, std::uint64_t frame_size, std::uint64_t hop_size,
    float threshold_db);

}  // namespace mln::tempo
