#pragma once
// Merging the candidates of the two period estimators into one ranked list:
// octave errors of the autocorrelation list are repaired against the comb
// list, nearby tempi are clustered, agreement between the methods and tempi
// in the common range 60..180 BPM are rewarded.

#include <cstdint>
#include <vector>

#include "core/tempo/bpm_candidate.hpp"

namespace mln::tempo {

struct BpmEstimate {
  float bpm = 0.0f;
  float confidence = 0.0f;  // 0..1 before the consensus boosts, which may exceed 1
  std::uint32_t method_agreement = 0;  // input candidates merged into it
  friend bool operator==(const BpmEstimate&, const BpmEstimate&) = default;
};

// Both lists come highest confidence first and are taken over (the
// autocorrelation list is corrected in place). Best estimate first; never
// fails.
std::vector<BpmEstimate> merge_bpm_candidates(std::vector<BpmCandidate> autocorrelation,
                                              std::vector<BpmCandidate> comb,
                                              float octave_tolerance_cents);

}  // namespace mln::tempo
