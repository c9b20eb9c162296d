#pragma once
// Beat tracking with a five-state hidden Markov model over beat slots laid
// one period apart from the first onset to the last, at the phase (within
// half a period of the first onset) the whole song's onsets hold best.

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/dsp_error.hpp"

namespace mln::tempo {

struct TrackedBeat {
  std::uint32_t position = 0;  // always 0 from this tracker
  float time_s = 0.0f;
  float confidence = 0.0f;     // 0..1
  friend bool operator==(const TrackedBeat&, const TrackedBeat&) = default;
};

// Onset times in seconds, meant in time order (the first the earliest);
// beats in time order, only at slots with an onset within about 54 ms.
// Fails with invalid input for a tempo not in (0, 300] BPM or no onsets; with
// the processing error "Cannot compute emissions: invalid time range" when
// the slots cannot be counted or held.
Result<std::vector<TrackedBeat>, DspError> track_beats_hmm(std::span<const float> onsets,
                                                           float bpm);

}  // namespace mln::tempo
