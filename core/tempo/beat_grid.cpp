/*
 * Turns unordered onset times and one tempo into a beat grid with a stability value. The onsets
 * are sorted and tracked once over the whole recording, then the resulting beats are checked for
 * segments whose tempo varies. Such segments are tracked again with a tempo updated from their own
 * onsets, while steady segments keep their first beats. Meter, downbeats and stability all come
 * from the final beats, so they must follow the refinement. An error from a step ends the call,
 * except when tracking a single window again.
 */
#include "core/tempo/beat_grid.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "core/tempo/float_order.hpp"
#include "core/tempo/hmm_beat_tracker.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/meter.hpp"

namespace mln::tempo {

namespace {

std::vector<float> times_of(std::span<const TrackedBeat> beats) {
  std::vector<float> out;
  out.reserve(beats.size());
  for (const TrackedBeat& b : beats) out.push_back(b.time_s);
  return out;
}

}  // namespace

Result<std::pair<BeatGrid, float>, DspError> generate_beat_grid(std::span<const float> onset_times,
                                                                std::uint32_t sample_rate,
                                                                float bpm, float confidence) {
  (void)sample_rate;  // the tracker works in seconds
  const auto target = log_target::kBeatTracking;
  // Written as a negated comparison so that a NaN tempo is rejected too; infinity fails the upper
  // bound.
  if (!(bpm > 0.0f) || bpm > 300.0f) return invalid_input(fmt::format("Invalid BPM estimate: {:.2f}", bpm));
  if (onset_times.empty()) return invalid_input("Cannot generate beat grid: no onsets provided");
  log_debug(target, [&] {
    return fmt::format("Generating beat grid: BPM={:.2f}, confidence={:.3f}, {} onsets", bpm, confidence,
                       onset_times.size());
  });
  std::vector<float> onsets(onset_times.begin(), onset_times.end());
  std::sort(onsets.begin(), onsets.end(), less_nan_last);

  auto tracked = track_beats_hmm(onsets, bpm);
  if (!tracked) return std::unexpected(tracked.error());
  if (tracked->empty()) return processing_error("HMM beat tracking produced no beats");
  std::vector<TrackedBeat> beats = std::move(*tracked);

  auto segments = detect_tempo_variation(times_of(beats), bpm);
  if (!segments) return std::unexpected(segments.error());
  const bool has_variation =
      std::any_of(segments->begin(), segments->end(), [](const TempoSegment& s) { return s.is_variable; });
  log_debug(target, [&] {
    return fmt::format("Tempo variation detection: {} segments, has_variation={}", segments->size(), has_variation);
  });
  if (has_variation) {
    log_debug(target, [] { return std::string("Tempo variation detected, refining beats with Bayesian tracker"); });
    // One tracker serves all varying segments in turn, starting from the global tempo and its
    // confidence.
    BayesianTempoTracker tracker = BayesianTempoTracker::starting_at(bpm, confidence);
    std::vector<TrackedBeat> refined;
    std::vector<float> window;
    for (const TempoSegment& seg : *segments) {
      if (seg.is_variable) {
        window.clear();
        for (const float t : onsets) {
          // Both ends are inclusive, so an onset at 10.0 s belongs to a segment ending there and
          // also to one starting there.
          if (seg.start_seconds <= t && t <= seg.end_seconds) window.push_back(t);
        }
        if (window.empty()) continue;
        auto update = bayesian_update(tracker, window);
        if (!update) return std::unexpected(update.error());
        log_debug(target, [&] {
          return fmt::format("Segment [{:.2f}s-{:.2f}s]: BPM {:.2f} → {:.2f} (confidence: {:.3f})",
                             seg.start_seconds, seg.end_seconds, seg.bpm, update->first, update->second);
        });
        // A window the tracker cannot follow only loses its own beats.
        if (auto again = track_beats_hmm(window, update->first)) {
          refined.insert(refined.end(), again->begin(), again->end());
        }
      } else {
        for (const TrackedBeat& b : beats) {
          if (seg.start_seconds <= b.time_s && b.time_s <= seg.end_seconds) refined.push_back(b);
        }
      }
    }
    // If no segment yielded beats, the beats of the first tracking stay in use, so `beats` is not
    // emptied here.
    if (!refined.empty()) {
      // Beats were appended segment by segment, and overlapping segments can put them out of time
      // order. Equal times keep the segment order.
      std::stable_sort(refined.begin(), refined.end(), [](const TrackedBeat& a, const TrackedBeat& b) {
        return less_nan_last(a.time_s, b.time_s);
      });
      beats = std::move(refined);
      log_debug(target, [&] { return fmt::format("Refined beats using Bayesian tracker: {} beats", beats.size()); });
    }
  }

  const std::vector<float> times = times_of(beats);
  auto meter = detect_time_signature(times, bpm);
  if (!meter) return std::unexpected(meter.error());
  log_debug(target, [&] {
    return fmt::format("Time signature detected: {} (confidence: {:.3f})", to_string(meter->first), meter->second);
  });
  if (beats.empty()) return processing_error("Cannot generate grid: no beat positions");

  std::vector<float> sorted = times;
  std::sort(sorted.begin(), sorted.end(), less_nan_last);
  // At 120 BPM with four beats to the bar this is 60 / 120 * 4 = 2 s, and the tolerance below is
  // 0.2 s.
  const float bar = 60.0f / bpm * static_cast<float>(beats_per_bar(meter->first));
  const float tolerance = 0.1f * bar;
  // The earliest beat is taken as the first downbeat; the earlier check for empty beats makes this
  // access valid.
  std::vector<float> downbeats{sorted[0]};
  for (std::size_t j = 1; j < sorted.size(); ++j) {
    // The distance is measured from the last accepted downbeat, so small timing deviations do not
    // add up. With a 2 s bar, beats at 0, 2.1 and 4.15 s are accepted. A repeated beat at 2.1 s is
    // compared with 4.1 s and left out.
    if (std::fabs(sorted[j] - (downbeats.back() + bar)) <= tolerance) downbeats.push_back(sorted[j]);
  }
  auto stability = beat_grid_stability(beats, bpm);
  if (!stability) return std::unexpected(stability.error());
  log_debug(target, [&] {
    return fmt::format("Beat grid generated: {} beats, {} downbeats, stability={:.3f}, time_sig={}", sorted.size(),
                       downbeats.size(), *stability, to_string(meter->first));
  });
  BeatGrid grid;
  grid.beats = std::move(sorted);
  // This copy has to come before `downbeats` is moved from on the next line.
  grid.bar_starts = downbeats;
  grid.downbeats = std::move(downbeats);
  return std::pair{std::move(grid), *stability};
}

}  // namespace mln::tempo
