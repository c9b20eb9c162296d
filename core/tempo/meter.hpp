#pragma once
// What the beat-grid builder asks of a list of beat times:
//
//   detect_time_signature   4/4, 3/4 or 6/8 from the regularity of intervals
//   detect_tempo_variation  overlapping windows, flagged where intervals vary
//   beat_grid_stability     1 / (1 + coefficient of variation)
//   BayesianTempoTracker    the tempo of a window by a grid search near the
//                           current one
//
// Intervals are the positive differences of consecutive times in list
// order; the coefficient of variation uses the population deviation.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/dsp_error.hpp"
#include "core/tempo/hmm_beat_tracker.hpp"

namespace mln::tempo {

// In candidate order, which also settles ties (the later wins).
enum class TimeSignature { FourFour, ThreeFour, SixEight };

std::string_view to_string(TimeSignature signature) noexcept;  // "4/4", "3/4", "6/8"
std::uint32_t beats_per_bar(TimeSignature signature) noexcept;  // 4, 3, 6

struct TempoSegment {
  float start_seconds = 0.0f;
  float end_seconds = 0.0f;
  float bpm = 0.0f;
  float confidence = 0.0f;
  bool is_variable = false;
  friend bool operator==(const TempoSegment&, const TempoSegment&) = default;
};

// Fewer than 8 times give (4/4, 0.5) whatever the tempo.
Result<std::pair<TimeSignature, float>, DspError> detect_time_signature(
    std::span<const float> beat_times, float bpm);

// Never empty. Windows of a quarter of the span, 4 to 8 s, every half window.
Result<std::vector<TempoSegment>, DspError> detect_tempo_variation(std::span<const float> beat_times,
                                                                   float nominal_bpm);

// 0 for at most one beat or no positive interval.
Result<float, DspError> beat_grid_stability(std::span<const TrackedBeat> beats, float bpm);

struct BayesianTempoTracker {
  std::vector<float> bpm_history;  // every accepted tempo, the initial one first
  float current_bpm = 0.0f;
  float confidence = 0.0f;

  static BayesianTempoTracker starting_at(float bpm, float confidence);
};

// Candidates every 0.5 BPM within 5 BPM of the current tempo, cut to
// 60..180; the onsets' squared distances from each candidate's grid (anchored
// on the first onset) give its likelihood. Returns the new tempo and
// confidence; the tracker is unchanged on an error.
Result<std::pair<float, float>, DspError> bayesian_update(BayesianTempoTracker& tracker,
                                                          std::span<const float> onsets);

}  // namespace mln::tempo
