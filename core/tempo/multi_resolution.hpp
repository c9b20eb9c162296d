#pragma once
// The second opinion on an ambiguous tempo: tempogram estimates at hops of
// 256, 512 and 1024 samples, every hop-512 candidate weighed against its
// double and its half by the support the three lists give each, then three
// corrections (fold down, fold up, and with options a triplet-family rule
// judged by beat alignment).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/dsp_error.hpp"
#include "core/tempo/tempogram.hpp"

namespace mln::tempo {

struct MultiResolutionParams {
  float weight_512 = 0.45f;
  float weight_256 = 0.35f;
  float weight_1024 = 0.20f;
  float debug_double_weight = 0.85f;  // the diagnostic printout only
  float anchor_share = 0.92f;
  float margin_threshold = 0.08f;
  bool mid_range_nudge = false;
};

// `hop512` may carry the spectrogram of the samples at frame_size and hop
// 512 when the caller has it already; it is then used instead of a new one.
// method_agreement counts the hops (0..3) whose list supports the tempo.
// Fails with "Audio too short for STFT", "Multi-resolution fusion produced
// no hypotheses", or a spectrogram or tempogram error.
Result<TempogramEstimate, DspError> estimate_bpm_multi_resolution(
    std::span<const float> samples, std::uint32_t sample_rate, std::size_t frame_size,
    std::size_t max_candidates, const TempoRange& range, const MultiResolutionParams& params,
    const TempogramOptions* options,
    std::span<const std::vector<float>> hop512 = {});

// The fusion and the corrections on the three candidate lists (each best
// first); `curve` is the hop-512 novelty for the triplet rule (empty: the
// rule does not run, as without options).
struct ResolutionCandidates {
  std::vector<TempogramCandidate> hop256, hop512, hop1024;
};
Result<TempogramEstimate, DspError> fuse_resolutions(ResolutionCandidates lists,
                                                     std::span<const float> curve,
                                                     std::uint32_t sample_rate, const TempoRange& range,
                                                     const MultiResolutionParams& params,
                                                     const TempogramOptions* options);

// How well a beat grid of `bpm` lines up with the peaks of a hop-512
// novelty curve (onsets on the beat against those between), the best phase's
// score in [-10, 10]; 0 for a curve under 16 values or an unusable period.
float beat_alignment_score(std::span<const float> curve, std::uint32_t sample_rate, float bpm);

}  // namespace mln::tempo
