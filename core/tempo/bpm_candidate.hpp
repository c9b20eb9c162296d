#pragma once
// A tempo candidate of one period estimator.

namespace mln::tempo {

struct BpmCandidate {
  float bpm = 0.0f;
  float confidence = 0.0f;  // 0..1
  friend bool operator==(const BpmCandidate&, const BpmCandidate&) = default;
};

}  // namespace mln::tempo
