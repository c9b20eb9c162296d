#pragma once
// Magnitude spectra as the tempo library takes them: a list of frames, each
// a list of bin magnitudes, bin 0 first. Every frame must have the first
// frame's bin count.

#include <cstddef>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/dsp_error.hpp"

namespace mln::tempo {

using MagnitudeFrames = std::vector<std::vector<float>>;

// Checks every frame, whatever their number: the first must have bins
// ("Empty magnitude frames") and the others as many ("Inconsistent frame
// lengths: frame 0 has {} bins, frame {} has {} bins"). Returns the bin
// count; no frames give 0.
Result<std::size_t, DspError> check_frame_bins(std::span<const std::vector<float>> frames);

// The novelty curves' check: with fewer than 2 frames the bin count is 0 and
// nothing is tested; otherwise check_frame_bins.
Result<std::size_t, DspError> check_magnitude_frames(std::span<const std::vector<float>> frames);

// The chroma stages' check, worded for spectrograms: "Empty spectrogram
// frames" and "Inconsistent spectrogram frame lengths: frame 0 has {} bins,
// frame {} has {} bins". No frames give 0.
Result<std::size_t, DspError> check_spectrogram_bins(std::span<const std::vector<float>> frames);

}  // namespace mln::tempo
