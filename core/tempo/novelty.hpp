#pragma once
// Novelty curves: one value per pair of successive magnitude spectra that
// rises where the sound changes, normalised so that the largest value is 1
// (a curve whose largest value is at most 1e-10 is left as it is).
//
//   spectral_novelty        log-compressed flux against the max-filtered
//                           previous frame
//   energy_novelty          rise of the frame energy
//   hfc_novelty             rise of the high-frequency content
//   band_*_novelty          the same inside the bins [first, end)
//   mel_novelty             flux of log-compressed triangular mel bands
//   combine_novelty         weighted sum, local-mean removal, smoothing
//
// Fewer than 2 frames, no bins or a band narrower than 2 bins give an empty
// curve, never an error; only malformed spectra and a zero sample rate fail.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/dsp_error.hpp"
#include "core/tempo/magnitude_frames.hpp"

namespace mln::tempo {

using NoveltyCurve = std::vector<float>;

// Filter half-width max(width, 1) bins.
Result<NoveltyCurve, DspError> spectral_novelty(std::span<const std::vector<float>> frames,
                                                std::size_t max_filter_width);
Result<NoveltyCurve, DspError> energy_novelty(std::span<const std::vector<float>> frames);
Result<NoveltyCurve, DspError> hfc_novelty(std::span<const std::vector<float>> frames,
                                           std::uint32_t sample_rate);

// The band is [min(first, bins), min(end, bins)); the filter window is cut
// to the band, and HFC keeps the absolute bin index as its weight.
Result<NoveltyCurve, DspError> band_spectral_novelty(std::span<const std::vector<float>> frames,
                                                     std::size_t max_filter_width,
                                                     std::size_t first_bin, std::size_t end_bin);
Result<NoveltyCurve, DspError> band_energy_novelty(std::span<const std::vector<float>> frames,
                                                   std::size_t first_bin, std::size_t end_bin);
Result<NoveltyCurve, DspError> band_hfc_novelty(std::span<const std::vector<float>> frames,
                                                std::size_t first_bin, std::size_t end_bin);

// At least 4 bands between the lowest and highest frequency (both limited to
// 0 .. Nyquist); bin k of a frame of `bins` values stands for
// k sample_rate / (2 (bins - 1)) Hz.
Result<NoveltyCurve, DspError> mel_novelty(std::span<const std::vector<float>> frames,
                                           std::uint32_t sample_rate, std::size_t band_count,
                                           std::size_t max_filter_width, float min_hz,
                                           float max_hz);

// Over the shortest curve's length; negative weights count as 0. A local-mean
// window of 2 or more subtracts the centred mean (negatives become 0), a
// smoothing window of 2 or more then takes the centred moving average (for
// curves longer than 2); both windows are cut at the ends.
NoveltyCurve combine_novelty(std::span<const float> a, std::span<const float> b,
                             std::span<const float> c, float weight_a, float weight_b,
                             float weight_c, std::size_t local_mean_window,
                             std::size_t smoothing_window);

}  // namespace mln::tempo
