#pragma once
// Settings of the chord analysis. The defaults are the values the engine's
// harmony stage passes.

#include <cstdint>

namespace mln::tonality {

struct ChordAnalysisConfig {
  std::uint64_t top_k = 12;        // alternatives per segment: clamp(top_k, 1, 8)
  float smoothing_s = 1.0f;        // span of the evidence smoothing
  float reserved_1 = 0.25f;        // carried, not read
  float confidence_margin = 0.12f; // candidate confidence margin
  float min_rms = 0.005f;          // silence gate of frames and floor of the side signal
  float min_chord_s = 0.75f;       // clamped to 0.18 ..= 0.45 before any use
  float reserved_2 = 0.018f;       // carried, not read
  float extension_penalty = 0.012f;  // per template note beyond the triad

  friend bool operator==(const ChordAnalysisConfig&, const ChordAnalysisConfig&) = default;
};

}  // namespace mln::tonality
