#pragma once
// Finding silent stretches of a mono signal by frame RMS and cutting the
// leading and trailing silence off, so that onset and tempo estimation see
// only the music.

#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/dsp_error.hpp"

namespace mln::tempo {

struct SilenceTrimParams {
  std::uint64_t frame_size = 2048;   // samples per frame; frames overlap by half
  float threshold_db = -40.0f;       // frame RMS at or below this level is silent
  std::uint32_t min_duration_ms = 500;  // shortest silence that counts inside the signal
};

struct SilenceRegion {
  std::uint64_t start = 0;  // first sample
  std::uint64_t end = 0;    // one past the last sample
  friend bool operator==(const SilenceRegion&, const SilenceRegion&) = default;
};

struct SilenceTrimResult {
  std::vector<float> samples;          // the trimmed signal, a copy
  std::vector<SilenceRegion> regions;  // in signal order
};

// A leading silence is recorded whatever its length; an inner or trailing
// one only when it spans at least the minimum duration. Only a region at the
// very start and one reaching the very end are cut. An entirely silent
// signal gives no samples and one region over everything.
// Fails with invalid input for a sample rate or frame size of 0; a frame
// size of 1 counts as 2 (half a frame must be at least one sample).
Result<SilenceTrimResult, DspError> trim_silence(std::span<const float> samples,
                                                 std::uint32_t sample_rate,
                                                 const SilenceTrimParams& params);

// trim_silence on the caller's own signal, cut in place (no second copy of
// a long recording); gives the regions.
Result<std::vector<SilenceRegion>, DspError> trim_silence_in_place(std::vector<float>& samples,
                                                                   std::uint32_t sample_rate,
                                                                   const SilenceTrimParams& params);

}  // namespace mln::tempo
