/*
 * Derives a time signature, tempo segments, a stability figure and a tracked tempo from times in
 * seconds. The first three share one statistic, the mean and relative spread of the positive
 * intervals, and give fixed answers for very short lists before they look at the tempo argument.
 * The tracker is the one piece of state kept between calls: each update searches around its
 * current tempo and then replaces it, so the order of updates matters.
 */
#include "core/tempo/meter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "core/base/numeric.hpp"
#include "core/tempo/log_targets.hpp"

namespace mln::tempo {

namespace {

// With no intervals the mean and cv stay 0, so callers test for an empty list before they divide
// by the mean.
struct IntervalStats {
  std::vector<float> intervals;
  float mean = 0.0f;
  float cv = 0.0f;
};

template <class TimeOf, class Seq>
IntervalStats interval_stats(const Seq& times, TimeOf time_of) {
  IntervalStats s;
  for (std::size_t j = 1; j < times.size(); ++j) {
    const float d = time_of(times[j]) - time_of(times[j - 1]);
    // Repeated, backward and NaN steps are dropped, so there can be fewer intervals than gaps:
    // times 0, 0.5, 0.5, 1 give just two intervals of 0.5.
    if (d > 0.0f) s.intervals.push_back(d);
  }
  if (s.intervals.empty()) return s;
  float sum = 0.0f;
  for (const float d : s.intervals) sum += d;
  const float n = static_cast<float>(s.intervals.size());
  s.mean = sum / n;
  float var = 0.0f;
  for (const float d : s.intervals) var += (d - s.mean) * (d - s.mean);
  // Intervals of 0.4 and 0.6 have mean 0.5 and deviation 0.1, so cv is 0.2.
  s.cv = std::sqrt(var / n) / s.mean;
  return s;
}

IntervalStats stats_of_times(std::span<const float> t) {
  return interval_stats(t, [](float v) { return v; });
}

}  // namespace

std::string_view to_string(TimeSignature s) noexcept {
  switch (s) {
    case TimeSignature::ThreeFour: return "3/4";
    case TimeSignature::SixEight: return "6/8";
    case TimeSignature::FourFour: break;
  }
  return "4/4";
}

std::uint32_t beats_per_bar(TimeSignature s) noexcept {
  switch (s) {
    case TimeSignature::ThreeFour: return 3;
    case TimeSignature::SixEight: return 6;
    case TimeSignature::FourFour: break;
  }
  return 4;
}

Result<std::pair<TimeSignature, float>, DspError> detect_time_signature(
    std::span<const float> beat_times, float bpm) {
  using Out = std::pair<TimeSignature, float>;
  if (beat_times.size() < 8) return Out{TimeSignature::FourFour, 0.5f};
  if (bpm <= 1e-10f) {
    return invalid_input(fmt::format("Invalid BPM for time signature detection: {:.2f}", bpm));
  }
  const IntervalStats s = stats_of_times(beat_times);
  if (s.intervals.empty()) return Out{TimeSignature::FourFour, 0.5f};
  const std::size_t n = s.intervals.size();
  // The tempo argument is only validated; the scores come from the intervals alone. A cv of 0.2
  // gives a regularity of about 0.83.
  const float regularity = s.mean > 1e-10f ? 1.0f / (1.0f + s.cv) : 0.5f;
  Out best{TimeSignature::FourFour, 0.0f};
  bool first = true;
  for (const TimeSignature sig : {TimeSignature::FourFour, TimeSignature::ThreeFour, TimeSignature::SixEight}) {
    const std::size_t p = beats_per_bar(sig);
    float score = 0.0f;
    // At least one pair of intervals p apart is needed, otherwise the signature scores 0. Six
    // intervals are too few for 6/8, seven give it a single pair.
    if (n > p) {
      float sum = 0.0f;
      for (std::size_t e = p; e < n; ++e) {
        // Compares each interval with the one a bar earlier, relative to the mean: 0.5 against 0.6
        // with a mean of 0.5 gives 1 / 1.2, about 0.83.
        sum += 1.0f / (std::fabs(s.intervals[e - p] - s.intervals[e]) / s.mean + 1.0f);
      }
      const float similarity = sum / static_cast<float>(n - p);
      score = std::fmin(0.7f * similarity + 0.3f * regularity, 1.0f);
    }
    if (first || score >= best.second) best = {sig, score};
    first = false;
  }
  best.second = std::clamp(best.second, 0.0f, 1.0f);
  return best;
}

Result<std::vector<TempoSegment>, DspError> detect_tempo_variation(std::span<const float> t,
                                                                   float nominal_bpm) {
  if (t.size() < 4) {
    const float first = t.empty() ? 0.0f : t.front();
    const float last = t.empty() ? 0.0f : t.back();
    return std::vector<TempoSegment>{{first, last, nominal_bpm, 0.5f, false}};
  }
  if (nominal_bpm <= 1e-10f) return invalid_input(fmt::format("Invalid nominal BPM: {:.2f}", nominal_bpm));
  const float first = t.front();
  const float last = t.back();
  if (last - first < 2.0f) return std::vector<TempoSegment>{{first, last, nominal_bpm, 0.8f, false}};
  // A 20 s span gives 5 s windows every 2.5 s, a 10 s span 4 s windows and a 60 s span 8 s
  // windows.
  const float w = std::clamp(0.25f * (last - first), 4.0f, 8.0f);
  const float hop = w / 2.0f;
  std::vector<TempoSegment> out;
  std::vector<float> window;
  for (float start = first; start < last;) {
    // Windows near the end are cut at the last time, so they get shorter; those left with fewer
    // than three times yield no segment.
    const float end = std::fmin(start + w, last);
    window.clear();
    for (const float v : t) {
      if (start <= v && v <= end) window.push_back(v);
    }
    if (window.size() > 2) {
      const IntervalStats s = stats_of_times(window);
      if (!s.intervals.empty()) {
        float bpm = nominal_bpm;
        float cv = 0.0f;
        // A mean this close to zero would give a huge tempo, so the nominal one stands in.
        if (s.mean > 1e-10f) {
          bpm = 60.0f / s.mean;
          cv = s.cv;
        }
        // Confidence falls in a straight line from 1 at cv 0 to 0 at cv 0.3: a cv of 0.12 gives
        // 0.6. The variable flag is set once confidence drops below about one half.
        const float confidence = std::fmax(1.0f - std::fmin(cv / 0.3f, 1.0f), 0.0f);
        out.push_back({start, end, bpm, confidence, cv > 0.15f});
      }
    }
    const float next = start + hop;
    if (!(next > start)) break;  // the step no longer moves the window
    start = next;
  }
  // No window held enough times, so the whole span becomes one steady segment at the nominal
  // tempo.
  if (out.empty()) out.push_back({first, last, nominal_bpm, 0.8f, false});
  return out;
}

Result<float, DspError> beat_grid_stability(std::span<const TrackedBeat> beats, float bpm) {
  if (beats.size() <= 1) return 0.0f;
  if (bpm <= 0.0f) return invalid_input(fmt::format("Invalid BPM for stability calculation: {:.2f}", bpm));
  const IntervalStats s = interval_stats(beats, [](const TrackedBeat& b) { return b.time_s; });
  if (s.intervals.empty() || s.mean <= 1e-10f) return 0.0f;
  return 1.0f / (s.cv + 1.0f);
}

// The tempo is stored as given; its range is checked at the next update.
BayesianTempoTracker BayesianTempoTracker::starting_at(float bpm, float confidence) {
  return {{bpm}, bpm, std::clamp(confidence, 0.0f, 1.0f)};
}

Result<std::pair<float, float>, DspError> bayesian_update(BayesianTempoTracker& tracker,
                                                          std::span<const float> onsets) {
  const auto target = log_target::kBayesian;
  if (onsets.empty()) return invalid_input("Cannot update: no onsets provided");
  const float old = tracker.current_bpm;
  if (old <= 1e-10f || old > 300.0f) return invalid_input(fmt::format("Invalid current BPM: {:.2f}", old));
  log_debug(target, [&] { return fmt::format("Bayesian update: current BPM={:.2f}, {} new onsets", old, onsets.size()); });
  // The grid is empty for a current tempo above 185 or below 55: 200 would run from 195 to 180.
  // The tempo then stays as it is and the confidence falls to 0.
  const float lo = std::fmax(old - 5.0f, 60.0f);
  const float hi = std::fmin(old + 5.0f, 180.0f);
  float best_likelihood = 0.0f;
  float best_bpm = old;
  const float n = static_cast<float>(onsets.size());
  for (float c = lo; c <= hi;) {
    const float period = 60.0f / c;
    const float t0 = onsets[0];
    float sum = 0.0f;
    for (const float o : onsets) {
      // Finds the nearest grid line. At 120 BPM, onsets at 0 and 1.04 s give k = 2 and a distance
      // of 0.04 for the second, which adds -0.32; averaged over both onsets the likelihood is
      // exp(-0.16), about 0.85.
      const std::int32_t k = round_saturating<std::int32_t>((o - t0) / period);
      const float r = o - (static_cast<float>(k) * period + t0);
      sum = sum + r * r / -0.005f;
    }
    const float likelihood = std::exp(sum / n);
    // The strict comparison leaves a tie with the lower tempo, which is tried first.
    if (likelihood > best_likelihood) {
      best_likelihood = likelihood;
      best_bpm = c;
    }
    const float next = c + 0.5f;
    if (!(next > c)) break;
    c = next;
  }
  const float before = tracker.confidence;
  tracker.current_bpm = best_bpm;
  tracker.bpm_history.push_back(best_bpm);
  const float change = std::fabs(best_bpm - old);
  // Larger jumps are trusted less: a move from 120 to 122 with a likelihood of 0.9 gives a
  // confidence of 0.72.
  const float factor = change < 1.0f ? 1.0f : change < 3.0f ? 0.8f : 0.5f;
  tracker.confidence = std::fmin(best_likelihood * factor, 1.0f);
  log_debug(target, [&] {
    return fmt::format("Bayesian update complete: BPM {:.2f} → {:.2f}, confidence {:.3f} → {:.3f}", old,
                       best_bpm, before, tracker.confidence);
  });
  return std::pair{best_bpm, tracker.confidence};
}

}  // namespace mln::tempo
