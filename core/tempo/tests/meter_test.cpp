// Time signature, tempo variation, grid stability, the Bayesian update and
// the beat grid built on them.
#include <gtest/gtest.h>

#include <vector>

#include "core/tempo/beat_grid.hpp"
#include "core/tempo/meter.hpp"

namespace mln::tempo {
namespace {

// Runs the meter functions on evenly spaced times, where the right tempo follows from the step:
// 0.5 s is 120 BPM. The helper here multiplies the step by the index instead of adding it up, so
// rounding errors do not build up over long lists. Later tests move from single measurements to
// the tracker, which carries its tempo history from call to call, and to the whole beat grid.
std::vector<float> every(float step, std::size_t count, float from = 0.0f) {
  std::vector<float> t;
  for (std::size_t i = 0; i < count; ++i) t.push_back(from + step * static_cast<float>(i));
  return t;
}

TEST(Meter, TimeSignature) {
  const auto even = detect_time_signature(every(0.5f, 8), 120.0f).value();
  EXPECT_EQ(even.first, TimeSignature::SixEight);  // all scores 1: the last candidate wins
  EXPECT_EQ(even.second, 1.0f);
  // Seven times are too few: the default of 4/4 at 0.5 comes back before the BPM is looked at,
  // while eight times with the same BPM of 0 fail.
  const auto seven = detect_time_signature(every(0.5f, 7), 0.0f).value();
  EXPECT_EQ(seven.first, TimeSignature::FourFour);
  EXPECT_EQ(seven.second, 0.5f);
  EXPECT_EQ(detect_time_signature(every(0.5f, 8), 0.0f).error().message(),
            "Invalid input: Invalid BPM for time signature detection: 0.00");
  // Eight times with only four positive intervals: 3/4 alone can score.
  const std::vector<float> dup = {0, 0, 0, 0, 0.5f, 1.1f, 1.5f, 2.0f};
  EXPECT_EQ(detect_time_signature(dup, 120.0f).value().first, TimeSignature::ThreeFour);
}

TEST(Meter, TempoVariationWindows) {
  // Eight segments starting 3.75 s apart cover the 30 s, the last one starting at 26.25 s.
  const auto segments = detect_tempo_variation(every(0.5f, 61), 120.0f).value();  // 0 .. 30 s
  ASSERT_EQ(segments.size(), 8u);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    EXPECT_FLOAT_EQ(segments[i].start_seconds, 3.75f * static_cast<float>(i));
    EXPECT_NEAR(segments[i].bpm, 120.0f, 1e-3f);
    EXPECT_NEAR(segments[i].confidence, 1.0f, 1e-5f);
    EXPECT_FALSE(segments[i].is_variable);
  }
  const auto short_span = detect_tempo_variation(every(0.3f, 6), 120.0f).value();
  ASSERT_EQ(short_span.size(), 1u);
  EXPECT_EQ(short_span[0].confidence, 0.8f);
  // Without beats the BPM of 0 is not refused: one segment of confidence 0.5 comes back. With ten
  // beats the same BPM is an error.
  EXPECT_EQ(detect_tempo_variation({}, 0.0f).value()[0].confidence, 0.5f);
  EXPECT_FALSE(detect_tempo_variation(every(0.5f, 10), 0.0f));
}

TEST(Meter, Stability) {
  std::vector<TrackedBeat> beats;
  for (const float t : every(0.5f, 10)) beats.push_back({0, t, 1.0f});
  EXPECT_FLOAT_EQ(beat_grid_stability(beats, 120.0f).value(), 1.0f);
  // A single beat has no interval to measure, so the stability is 0 and not an error.
  EXPECT_EQ(beat_grid_stability(std::span(beats).first(1), 120.0f).value(), 0.0f);
  EXPECT_EQ(beat_grid_stability(beats, 0.0f).error().message(),
            "Invalid input: Invalid BPM for stability calculation: 0.00");
}

TEST(Meter, BayesianUpdate) {
  auto tracker = BayesianTempoTracker::starting_at(122.0f, 0.5f);
  const auto r = bayesian_update(tracker, every(0.5f, 16)).value();
  // Onsets 0.5 s apart pull the starting 122 to 120, and the new tempo is appended to the history
  // that the starting value opened.
  EXPECT_EQ(r.first, 120.0f);
  EXPECT_FLOAT_EQ(r.second, 0.8f);
  EXPECT_EQ(tracker.bpm_history, (std::vector<float>{122.0f, 120.0f}));

  auto fast = BayesianTempoTracker::starting_at(200.0f, 0.5f);
  // A result without confidence is still a success: the tempo stays at 200.
  const auto none = bayesian_update(fast, every(0.3f, 8)).value();
  EXPECT_EQ(none.first, 200.0f);
  EXPECT_EQ(none.second, 0.0f);

  auto bad = BayesianTempoTracker::starting_at(400.0f, 0.5f);
  EXPECT_EQ(bayesian_update(bad, every(0.3f, 8)).error().message(), "Invalid input: Invalid current BPM: 400.00");
  // A refused update must leave the history as it was.
  EXPECT_EQ(bad.bpm_history.size(), 1u);
  EXPECT_FALSE(bayesian_update(tracker, {}));
}

TEST(BeatGrid, EvenBeatsGiveSixEightDownbeats) {
  const auto grid = generate_beat_grid(every(0.5f, 41), 44100, 120.0f, 0.9f).value();
  EXPECT_EQ(grid.second, 1.0f);
  ASSERT_GE(grid.first.beats.size(), 40u);
  EXPECT_EQ(grid.first.bar_starts, grid.first.downbeats);
  // Guards the loop below, which would pass without comparing anything if there were fewer than
  // two downbeats. Six beats of 0.5 s make the 3 s bar.
  ASSERT_GE(grid.first.downbeats.size(), 6u);
  for (std::size_t i = 1; i < grid.first.downbeats.size(); ++i) {
    EXPECT_NEAR(grid.first.downbeats[i] - grid.first.downbeats[i - 1], 3.0f, 0.3f);
  }
}

TEST(BeatGrid, Checks) {
  // The upper limit of 300 BPM is itself allowed; 300.01 is not.
  EXPECT_TRUE(generate_beat_grid(every(0.2f, 20), 44100, 300.0f, 0.5f));
  EXPECT_EQ(generate_beat_grid(every(0.5f, 4), 44100, 300.01f, 0.5f).error().message(),
            "Invalid input: Invalid BPM estimate: 300.01");
  EXPECT_EQ(generate_beat_grid(every(0.5f, 4), 44100, 0.0f, 0.5f).error().message(),
            "Invalid input: Invalid BPM estimate: 0.00");
  EXPECT_EQ(generate_beat_grid({}, 44100, 120.0f, 0.5f).error().message(),
            "Invalid input: Cannot generate beat grid: no onsets provided");
}

}  // namespace
}  // namespace mln::tempo
