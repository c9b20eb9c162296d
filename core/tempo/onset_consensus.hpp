#pragma once
// Merging the onset lists of the four detectors into candidates: votes
// within a tolerance of each other (in a chain) form one candidate, with a
// weighted confidence and the number of detectors that found it.

#include <array>
#include <cstdint>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/dsp_error.hpp"

namespace mln::tempo {

// Sample positions, in any order; the order of the lists numbers the
// detectors 0 to 3.
struct OnsetLists {
  std::vector<std::uint64_t> energy_flux;
  std::vector<std::uint64_t> spectral_flux;
  std::vector<std::uint64_t> hfc;
  std::vector<std::uint64_t> hpss;
};

struct OnsetCandidate {
  std::uint64_t sample_position = 0;  // integer mean of the members
  float time_seconds = 0.0f;
  float confidence = 0.0f;            // member weights / all four weights, 0..1
  std::uint32_t method_count = 0;     // distinct detectors among the members
  friend bool operator==(const OnsetCandidate&, const OnsetCandidate&) = default;
};

// Highest confidence first; equal confidences in order of position. Fails
// with invalid input for a zero rate or tolerance and negative weights.
Result<std::vector<OnsetCandidate>, DspError> vote_onsets(OnsetLists lists,
                                                          const std::array<float, 4>& weights,
                                                          std::uint32_t tolerance_ms,
                                                          std::uint32_t sample_rate);

}  // namespace mln::tempo
