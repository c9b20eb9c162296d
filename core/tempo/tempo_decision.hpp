#pragma once
// The tempo stage of an analysis: the legacy estimate from onsets, the
// tempogram estimate (escalated to the multi-resolution estimator and the
// percussive tempogram when ambiguous), and the fusion of both into the
// final tempo.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/analysis_config.hpp"
#include "core/tempo/analysis_records.hpp"
#include "core/tempo/dsp_error.hpp"
#include "core/tempo/legacy_bpm.hpp"
#include "core/tempo/tempogram.hpp"

namespace mln::tempo {

struct TempoDecision {
  float bpm = 0.0f;         // 0 when no estimate
  float confidence = 0.0f;
  std::optional<std::vector<TempogramCandidate>> candidates;
  std::optional<bool> multi_resolution_attempted;  // the base estimate was ambiguous
  std::optional<bool> multi_resolution_used;
  std::optional<bool> low_trap_zone;
  std::optional<bool> percussive_fallback_used;
  bool failed = false;      // bpm is exactly 0
};

// The tempogram options record filled from the configuration.
TempogramOptions tempogram_options_of(const AnalysisConfig& config);

// The base tempogram estimate, judged for ambiguity.
struct AmbiguitySignals {
  bool trap_low = false;   // 55..80 BPM
  bool trap_high = false;  // 170..200 BPM
  bool family_competes = false;
  bool weak_base = false;
  bool fold_into_trap = false;
  float s_base = 0.0f, s_2x = 0.0f, s_half = 0.0f;
  bool ambiguous() const noexcept {
    return trap_low || trap_high || family_competes || (weak_base && fold_into_trap);
  }
};
AmbiguitySignals ambiguity_of(const TempogramEstimate& base, float bpm_resolution);

// Whether the multi-resolution estimate replaces the base one.
bool multi_resolution_better(const TempogramEstimate& base, const TempogramEstimate& mr,
                             const AmbiguitySignals& signals);

// The validator fusion: the tempogram tempo kept, its confidence raised when
// the legacy tempo lies within 2 BPM of 1, 1/2, 2, 2/3 or 3/2 times it,
// lowered otherwise.
struct FusedTempo {
  float bpm = 0.0f;
  float confidence = 0.0f;
};
std::optional<FusedTempo> validator_fusion(const std::optional<TempogramEstimate>& tempogram,
                                           const std::optional<LegacyBpmEstimate>& legacy);

// Onsets are ascending sample positions; `frames` the shared spectrogram
// (frame_size samples every hop_size). Only a legacy-estimate error fails.
Result<TempoDecision, DspError> decide_tempo(std::span<const std::uint64_t> onsets,
                                             std::span<const std::vector<float>> frames,
                                             std::span<const float> signal,
                                             std::uint32_t sample_rate,
                                             const AnalysisConfig& config);

}  // namespace mln::tempo
