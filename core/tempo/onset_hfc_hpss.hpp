#pragma once
// Two onset detectors on a magnitude spectrogram, both picking peaks of the
// rise of a per-frame strength:
//
//   detect_hfc_onsets    strength sum k x[k]^2 (high-frequency content)
//   hpss_separate        harmonic (smooth in time) and percussive (smooth
//                        in frequency) parts by iterated median filtering
//   detect_hpss_onsets   strength sum x[k]^2 of the percussive part
//
// Onsets are frame indices j (the strength rose from j - 1 to j), strictly
// ascending, never 0.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/dsp_error.hpp"

namespace mln::tempo {

// The sample rate is only checked. No frames or one frame give no onsets.
Result<std::vector<std::uint64_t>, DspError> detect_hfc_onsets(
    std::span<const std::vector<float>> frames, std::uint32_t sample_rate,
    float threshold_percentile);

struct HpssComponents {
  std::vector<std::vector<float>> harmonic;    // the input's shape
  std::vector<std::vector<float>> percussive;  // harmonic + percussive = input
};

// Medians over 2 margin + 1 frames (time) and bins (frequency), cut at the
// edges, soft masks against the input; at most 10 iterations, stopping when
// nothing changes by 1e-6 or more.
Result<HpssComponents, DspError> hpss_separate(std::span<const std::vector<float>> frames,
                                               std::size_t margin);

// Frames of the percussive part; their shapes are not checked.
Result<std::vector<std::uint64_t>, DspError> detect_hpss_onsets(
    std::span<const std::vector<float>> frames, float threshold_percentile);

}  // namespace mln::tempo
