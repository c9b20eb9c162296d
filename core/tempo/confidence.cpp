/*
 * Condenses an analysis result into confidence scores and a list of flags. Tempo and key are
 * scored first, each cut when a warning mentions it. The overall score and the flags are then
 * worked out from the reduced values, so the order of the steps matters.
 */
#include "core/tempo/confidence.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/tempo/log_targets.hpp"

namespace mln::tempo {

namespace {

constexpr auto kTarget = log_target::kConfidence;

// Keeps the scores inside 0..1 even for a NaN input.
float unit_clamp(float v) noexcept { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

// Matches case-sensitive substrings; several matching warnings count no more than one.
bool any_warning_contains(const std::vector<std::string>& warnings,
                          std::initializer_list<std::string_view> words) {
  return std::any_of(warnings.begin(), warnings.end(), [&](const std::string& w) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return w.find(word) != std::string::npos; });
  });
}

}  // namespace

ConfidenceScores compute_confidence_scores(const AnalysisResult& result) {
  log_debug(kTarget, [] { return std::string("Computing confidence scores for analysis result"); });
  const auto& warnings = result.metadata.warnings;

  ConfidenceScores s;
  if (result.bpm > 0.0f) {
    s.bpm_confidence = unit_clamp(result.bpm_confidence);
    if (any_warning_contains(warnings, {"BPM"})) s.bpm_confidence *= 0.7f;
  }
  if (result.key_confidence > 0.0f) {
    const float clarity = result.key_clarity;
    // A clarity of exactly 0.2 takes the middle factor. A key confidence of 0.8 with clarity 0.3
    // gives 0.8 * 0.85 = 0.68, or 0.476 after a key warning.
    const float clarity_factor = clarity < 0.2f ? 0.6f : clarity < 0.5f ? 0.85f : 1.0f;
    s.key_confidence = unit_clamp(result.key_confidence) * clarity_factor;
    if (any_warning_contains(warnings, {"key", "Key", "tonality"})) s.key_confidence *= 0.7f;
  }
  s.grid_stability = unit_clamp(result.grid_stability);

  const bool tempo = s.bpm_confidence > 0.0f;
  const bool key = s.key_confidence > 0.0f;
  // The full weights add up to 1: scores of 0.9, 0.5 and 0.8 give 0.36 + 0.15 + 0.24 = 0.75. With
  // only tempo or only key, grid stability is left out and the result is at most 0.6.
  if (tempo && key) {
    s.overall =
        unit_clamp(0.4f * s.bpm_confidence + 0.3f * s.key_confidence + 0.3f * s.grid_stability);
  } else if (tempo) {
    s.overall = 0.6f * s.bpm_confidence;
  } else if (key) {
    s.overall = 0.6f * s.key_confidence;
  }

  s.flags = result.metadata.flags;
  // The thresholds see the reduced scores: a tempo confidence of 0.4 with a BPM warning becomes
  // 0.28 and is flagged.
  if (s.bpm_confidence < 0.3f) s.flags.push_back(AnalysisFlag::LowTempoConfidence);
  if (s.key_confidence < 0.2f) s.flags.push_back(AnalysisFlag::WeakTonality);
  if (s.grid_stability < 0.3f) s.flags.push_back(AnalysisFlag::UnstableBeatGrid);

  log_debug(kTarget, [&] {
    return fmt::format("Confidence scores: BPM={}, Key={}, Grid={}, Overall={}",
                       plain_text(s.bpm_confidence), plain_text(s.key_confidence),
                       plain_text(s.grid_stability), plain_text(s.overall));
  });
  return s;
}

}  // namespace mln::tempo
