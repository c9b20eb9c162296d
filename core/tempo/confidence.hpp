#pragma once
// Condensing a finished analysis into tempo, key, grid and overall
// confidences, with quality flags for the weak ones.

#include <vector>

#include "core/tempo/analysis_records.hpp"

namespace mln::tempo {

struct ConfidenceScores {
  std::vector<AnalysisFlag> flags;  // the result's flags, then those added here
  float bpm_confidence = 0.0f;      // each in 0..1
  float key_confidence = 0.0f;
  float grid_stability = 0.0f;
  float overall = 0.0f;
  friend bool operator==(const ConfidenceScores&, const ConfidenceScores&) = default;
};

// Warnings lower the scores: one naming "BPM" the tempo's, one naming "key",
// "Key" or "tonality" the key's. A weak score adds its flag (tempo below
// 0.3, key below 0.2, grid below 0.3). NaN confidences count as 0.
ConfidenceScores compute_confidence_scores(const AnalysisResult& result);

}  // namespace mln::tempo
