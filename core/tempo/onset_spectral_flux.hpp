#pragma once
// Onsets from the rectified change between successive magnitude spectra.

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/dsp_error.hpp"
#include "core/tempo/magnitude_frames.hpp"

namespace mln::tempo {

// Onset frame indices, ascending and distinct. Each spectrum is normalised
// by its own largest magnitude; the flux is the L2 norm of the rises between
// successive spectra, and a peak counts when it exceeds the flux value at
// `threshold_percentile` (0..1) of the sorted flux.
// Fails with invalid input for a percentile outside [0, 1] and for empty or
// unequal spectra.
Result<std::vector<std::uint64_t>, DspError> detect_spectral_flux_onsets(
    std::span<const std::vector<float>> spectra, float threshold_percentile);

}  // namespace mln::tempo
