#pragma once
// The onset-based tempo estimate: autocorrelation and comb-filter candidates
// merged, weighted by optional preferred and tolerated tempo ranges, with
// the best in-range autocorrelation tempo preferred.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/dsp_error.hpp"
#include "core/tempo/tempogram.hpp"

namespace mln::tempo {

struct LegacyGuardrails {
  float preferred_low = 72.0f;
  float preferred_high = 168.0f;
  float soft_low = 60.0f;
  float soft_high = 210.0f;
  float preferred_multiplier = 1.3f;
  float soft_multiplier = 0.7f;
  float outside_multiplier = 0.01f;
};

struct LegacyBpmEstimate {
  float bpm = 0.0f;
  float confidence = 0.0f;  // may exceed 1 after the boosts
  std::uint32_t agreement = 0;
  friend bool operator==(const LegacyBpmEstimate&, const LegacyBpmEstimate&) = default;
};

// The preferred range [pl, ph] and the soft range [sl, sh] around it (a NaN
// bound ignored); without guardrails 60..180 and no soft range beyond it.
struct LegacyRanges {
  float pl = 60.0f, ph = 180.0f, sl = 60.0f, sh = 180.0f;
};
LegacyRanges legacy_ranges(const std::optional<LegacyGuardrails>& guardrails);

// The factor a merged candidate's confidence is multiplied by: preferred,
// soft or outside multiplier (each at least 0; 0 when not finite), 0 for a
// tempo that is not finite.
float guardrail_multiplier(float bpm, const LegacyGuardrails& guardrails, const LegacyRanges& ranges);

// Why the winner won, for the log ("in preferred range (72-168 BPM)", ...).
std::vector<std::string> legacy_win_reasons(const LegacyBpmEstimate& winner,
                                            const std::optional<LegacyGuardrails>& guardrails);

// Nothing when the merge yields no candidate. The estimators' errors pass
// through unchanged.
Result<std::optional<LegacyBpmEstimate>, DspError> estimate_bpm_legacy(
    std::span<const std::uint64_t> onsets, std::uint32_t sample_rate, std::uint64_t hop_size,
    const std::optional<LegacyGuardrails>& guardrails, const TempoRange& range);

}  // namespace mln::tempo
