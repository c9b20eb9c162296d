/*
 * Names the sources that the tempo code passes with its log messages. Each name is a view of a
 * string literal, so it needs no allocation and stays valid for the whole run. The names form a
 * tree of paths separated by double colons, and each path starts with the root's text.
 */
#pragma once
// The log targets of the tempo library, one per module. Progress and
// intermediate values go out at debug level, degraded input as warnings.

#include <string_view>

namespace mln::tempo::log_target {

// The root: its text is a prefix of every other target here.
inline constexpr std::string_view kAnalysis = "beatlune_dsp";
inline constexpr std::string_view kSilence = "beatlune_dsp::preprocessing::silence";
inline constexpr std::string_view kEnergyFlux = "beatlune_dsp::features::onset::energy_flux";
inline constexpr std::string_view kSpectralFlux = "beatlune_dsp::features::onset::spectral_flux";
inline constexpr std::string_view kNovelty = "beatlune_dsp::features::period::novelty";
inline constexpr std::string_view kAutocorrelation =
    "beatlune_dsp::features::period::autocorrelation";
inline constexpr std::string_view kCombFilter = "beatlune_dsp::features::period::comb_filter";
inline constexpr std::string_view kCandidateFilter =
    "beatlune_dsp::features::period::candidate_filter";
inline constexpr std::string_view kHmm = "beatlune_dsp::features::beat_tracking::hmm";
inline constexpr std::string_view kConfidence = "beatlune_dsp::analysis::confidence";
inline constexpr std::string_view kChromaNormalization =
    "beatlune_dsp::features::chroma::normalization";
inline constexpr std::string_view kChromaSmoothing = "beatlune_dsp::features::chroma::smoothing";
inline constexpr std::string_view kKeyDetector = "beatlune_dsp::features::key::detector";
inline constexpr std::string_view kKeyClarity = "beatlune_dsp::features::key::key_clarity";

inline constexpr std::string_view kNormalization = "beatlune_dsp::preprocessing::normalization";
inline constexpr std::string_view kHfc = "beatlune_dsp::features::onset::hfc";
inline constexpr std::string_view kHpss = "beatlune_dsp::features::onset::hpss";
inline constexpr std::string_view kConsensus = "beatlune_dsp::features::onset::consensus";
// The parent path of the novelty, autocorrelation, comb filter, candidate filter and tempogram
// targets.
inline constexpr std::string_view kPeriod = "beatlune_dsp::features::period";
inline constexpr std::string_view kTempogram = "beatlune_dsp::features::period::tempogram";
// This text also begins with the plain tempogram target's text, so comparing bare prefixes would
// not tell the two apart.
inline constexpr std::string_view kTempogramFft = "beatlune_dsp::features::period::tempogram_fft";
inline constexpr std::string_view kTempogramAutocorr =
    "beatlune_dsp::features::period::tempogram_autocorr";
// The parent path of the HMM and Bayesian targets.
inline constexpr std::string_view kBeatTracking = "beatlune_dsp::features::beat_tracking";
inline constexpr std::string_view kBayesian = "beatlune_dsp::features::beat_tracking::bayesian";

}  // namespace mln::tempo::log_target
