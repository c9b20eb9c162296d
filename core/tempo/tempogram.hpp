#pragma once
// Tempo from a magnitude spectrogram by tempograms of novelty curves.
//
//   fft_tempogram, autocorrelation_tempogram   tempo peaks of one curve
//   tempogram_estimate, tempogram_bpm          the chosen tempo, its
//                                              confidence and the candidates
//
// The estimate builds a combined novelty curve (spectral flux, energy flux,
// HFC) of the full band and, with options, of three frequency bands and a
// mel band; seeds candidates from every band's strongest peaks and their
// metrical relatives (1/3 .. 3 times); scores each against the FFT and
// autocorrelation tempograms; and folds a top tempo above 180 BPM to its half
// unless the half has far less support.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/analysis_records.hpp"
#include "core/tempo/dsp_error.hpp"
#include "core/tempo/shared_features.hpp"
#include "core/tempo/tempogram_options.hpp"

namespace mln::tempo {

struct TempogramPeak {
  float bpm = 0.0f;
  float strength = 0.0f;  // spectral power, or mean lagged product
  friend bool operator==(const TempogramPeak&, const TempogramPeak&) = default;
};

// Peaks inside [min_bpm, max_bpm], strongest first (equal strengths in
// ascending BPM). The curve has one value per hop; both fail with invalid
// input for an empty curve, a zero rate or hop, and a range that is not
// 0 < min < max (a NaN bound passes).
Result<std::vector<TempogramPeak>, DspError> fft_tempogram(std::span<const float> novelty,
                                                           std::uint32_t sample_rate,
                                                           std::uint32_t hop_size, float min_bpm,
                                                           float max_bpm);
// One entry per BPM step from min_bpm (the step accumulated in single
// precision); a lag beyond the curve gives strength 0. Also fails for a
// resolution not above 0.
Result<std::vector<TempogramPeak>, DspError> autocorrelation_tempogram(
    std::span<const float> novelty, std::uint32_t sample_rate, std::uint32_t hop_size,
    float min_bpm, float max_bpm, float resolution);

struct TempoRange {
  float min_bpm = 40.0f;
  float max_bpm = 240.0f;
  float resolution = 1.0f;  // BPM step of the autocorrelation tempogram
};

struct TempogramEstimate {
  float bpm = 0.0f;
  float confidence = 0.0f;              // 0..1
  std::uint32_t method_agreement = 0;   // primary FFT and autocorrelation tempi near bpm
  std::vector<TempogramCandidate> candidates;  // best first
};

// Candidates cut to the first max_candidates. Fails with "Empty magnitude
// frames", "Novelty curve is empty after extraction", "Both FFT and
// autocorrelation tempograms are empty", "No BPM candidates could be
// scored", or a novelty or tempogram error.
Result<TempogramEstimate, DspError> tempogram_estimate(std::span<const std::vector<float>> frames,
                                                       std::uint32_t sample_rate,
                                                       std::uint32_t hop_size,
                                                       std::size_t max_candidates,
                                                       const TempoRange& range,
                                                       const TempogramOptions* options);

// The same without the candidate list.
Result<TempogramEstimate, DspError> tempogram_bpm(std::span<const std::vector<float>> frames,
                                                  std::uint32_t sample_rate,
                                                  std::uint32_t hop_size, const TempoRange& range,
                                                  const TempogramOptions* options);

// The steps of the estimate, for its callers and tests.

// Every seed s as s, s/2, 2s, s/3, 3s, 2s/3 and 3s/2, kept inside [min, max],
// ascending, a value within 0.75 BPM of the one kept before it dropped.
std::vector<float> metrical_candidates(std::span<const float> seeds, float min_bpm, float max_bpm);

// The bins [first, end) of the low, mid and high bands of a spectrogram with
// `bins` bins per frame.
struct BandEdges {
  std::size_t first = 0, low = 0, high = 0, end = 0;  // low [first, low), mid [low, high), high [high, end)
  friend bool operator==(const BandEdges&, const BandEdges&) = default;
};
BandEdges band_edges(std::size_t bins, std::uint32_t sample_rate, const TempogramOptions& options);

// Scored candidates (range prior applied) sorted best first, stable; the
// top one, folded to its half above 180 BPM unless both of the half's
// supports are under half the top's; the confidence against the runner-up.
struct TempoChoice {
  std::vector<ScoredTempo> sorted;
  std::size_t chosen = 0;  // index into sorted
  float confidence = 0.0f;
};
TempoChoice choose_scored_tempo(std::vector<ScoredTempo> scored, const TempoRange& range);

// The combined full-band novelty curve the estimate starts from.
Result<std::vector<float>, DspError> combined_novelty(std::span<const std::vector<float>> frames,
                                                      std::uint32_t sample_rate,
                                                      const TempogramOptions* options);

}  // namespace mln::tempo
