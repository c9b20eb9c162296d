#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/bpm/beat_grid.hpp"
#include "core/tempo/hmm_beat_tracker.hpp"

namespace mln::bpm {
namespace {

constexpr std::uint32_t kRate = 1000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<BeatMark> marks(std::vector<float> times) {
  std::vector<BeatMark> out;
  for (std::size_t i = 0; i < times.size(); ++i) out.push_back({i, times[i], 0.8f});
  return out;
}

std::vector<float> times_of(const std::vector<BeatMark>& beats) {
  std::vector<float> out;
  for (const auto& b : beats) out.push_back(b.time_s);
  return out;
}

// Uniform grids step in f64 and store f32; compare to the f64 reference.
void expect_uniform(const std::vector<BeatMark>& beats, double first, double step, std::size_t count) {
  ASSERT_EQ(beats.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(beats[i].index, i);
    EXPECT_FLOAT_EQ(beats[i].time_s, static_cast<float>(first + static_cast<double>(i) * step)) << i;
  }
}

TEST(SanitizeBeatGrid, ThinsANearDuplicateAndKeepsTheGrid) {
  const auto r = sanitize_beat_grid(marks({0.50f, 1.00f, 1.10f, 1.50f, 2.00f}), 3 * kRate, kRate, false, 120, 0.6f);
  EXPECT_EQ(r.grid_source, kSanitizedGrid);
  EXPECT_EQ(r.grid_note, "duplicate");
  EXPECT_TRUE(r.grid_changed);
  EXPECT_EQ(times_of(r.beats), (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f}));
  for (std::size_t i = 0; i < r.beats.size(); ++i) EXPECT_EQ(r.beats[i].index, i);
  EXPECT_FLOAT_EQ(r.grid_confidence, 1.0f);
  EXPECT_FLOAT_EQ(r.beat_interval_s, 0.5f);
  EXPECT_FLOAT_EQ(r.first_beat_s, 0.5f);
  EXPECT_TRUE(r.grid_monotonic);
}

TEST(SanitizeBeatGrid, AnOrderedRegularGridPassesUnchanged) {
  const auto input = marks({0.5f, 1.0f, 1.5f, 2.0f});
  const auto r = sanitize_beat_grid(input, 3 * kRate, kRate, false, 120, 0.6f);
  EXPECT_EQ(r.beats, input);
  EXPECT_EQ(r.grid_source, kSanitizedGrid);
  EXPECT_EQ(r.grid_note, std::nullopt);
  EXPECT_FALSE(r.grid_changed);
}

TEST(SanitizeBeatGrid, BeatsOutOfOrderAreRemappedOnTheAnchorPhase) {
  // 1.0, 0.5, 1.5 at 100 BPM: from 0.5 s every 0.6 s up to 3 s.
  const auto r = sanitize_beat_grid(marks({1.0f, 0.5f, 1.5f}), 3 * kRate, kRate, false, 100, 0.4f);
  EXPECT_EQ(r.grid_source, kFallbackGrid);
  EXPECT_EQ(r.grid_note, "remap");
  EXPECT_TRUE(r.grid_changed);
  expect_uniform(r.beats, 0.5, 0.6, 5);
  EXPECT_FLOAT_EQ(r.beats[0].strength, 0.4f);

  // A NaN breaks the order as well.
  const auto again = sanitize_beat_grid(marks({0.5f, kNaN, 1.0f, 1.5f}), 3 * kRate, kRate, false, 120, 0.4f);
  EXPECT_EQ(again.grid_note, "remap");
  // Anchor 0.5 at 120 BPM: phase 0, the grid reaches back to 0 s.
  expect_uniform(again.beats, 0.0, 0.5, 7);
}

TEST(SanitizeBeatGrid, BeatsCloserThanAQuarterPeriodBecomeTheStrongerOne) {
  // A repeated time, and two beats 20 ms apart on one beat, are duplicates,
  // not disorder.
  const auto repeated = sanitize_beat_grid(marks({0.5f, 1.0f, 1.0f, 1.5f}), 2 * kRate, kRate, false, 120, 0.4f);
  EXPECT_EQ(repeated.grid_source, kSanitizedGrid);
  EXPECT_EQ(repeated.grid_note, "duplicate");
  EXPECT_EQ(times_of(repeated.beats), (std::vector<float>{0.5f, 1.0f, 1.5f}));

  std::vector<BeatMark> pair = marks({0.5f, 1.0f, 1.48f, 1.5f, 2.0f});
  pair[3].strength = 0.9f;
  const std::vector<float> onsets{0.5f, 1.0f, 1.48f, 1.5f, 2.0f};
  const auto r = sanitize_beat_grid(pair, 2 * kRate, kRate, false, 120, 0.4f, onsets);
  EXPECT_EQ(r.grid_note, "duplicate");
  EXPECT_EQ(times_of(r.beats), (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f}));
  EXPECT_EQ(r.beats[2].index, 2u);
}

// The editor keeps a grid by a quarter of its own mean beat. A tracked grid
// at 120 BPM under a decided tempo of 150 BPM, with a beat 0.11 s after
// another: under a quarter of the grid's mean (0.119 s) though over a
// quarter of the tempo's beat (0.1 s). It goes, and what stays holds the
// editor's rule.
TEST(SanitizeBeatGrid, BeatsCloserThanAQuarterOfTheGridsOwnBeatGoToo) {
  std::vector<float> times;
  for (int i = 0; i < 20; ++i) times.push_back(0.5f + 0.5f * static_cast<float>(i));
  times.insert(times.begin() + 6, 3.11f);
  const auto r = sanitize_beat_grid(marks(times), 12 * kRate, kRate, false, 150.0f, 0.6f);
  ASSERT_EQ(r.grid_source, kSanitizedGrid);
  EXPECT_EQ(r.grid_note, "duplicate");
  ASSERT_EQ(r.beats.size(), 20u);
  const std::vector<float> kept = times_of(r.beats);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), 3.11f), 0);
  const float mean = (kept.back() - kept.front()) / static_cast<float>(kept.size() - 1);
  for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_GE(kept[i] - kept[i - 1], 0.25f * mean) << i;
}

// A click every `period` seconds from `first` while it stays below `end`,
// none inside [hole_from, hole_to).
std::vector<float> clicks(double first, double period, double end, double hole_from = 0, double hole_to = 0) {
  std::vector<float> out;
  for (double t = first; t < end; t += period) {
    if (t < hole_from || t >= hole_to) out.push_back(static_cast<float>(t));
  }
  return out;
}

double nearest_distance(std::span<const float> times, float t) {
  double best = 1e9;
  for (const float x : times) best = std::min(best, std::abs(static_cast<double>(x) - t));
  return best;
}

TEST(SanitizeBeatGrid, ATempoSlightlyOffStillGivesABeatOnEveryClick) {
  // The tracker lays rigid slots at 128 BPM; the clicks run at 127.3, drift
  // out of phase and leave holes. The fitted grid follows the clicks.
  const double period = 60.0 / 127.3;
  const std::vector<float> onsets = clicks(0.37, period, 40.0);
  auto tracked = tempo::track_beats_hmm(onsets, 128.0f);
  ASSERT_TRUE(tracked.has_value());
  std::vector<BeatMark> proposal;
  for (const auto& b : *tracked) proposal.push_back({proposal.size(), b.time_s, 0.5f});

  const auto r = sanitize_beat_grid(proposal, 40 * kRate, kRate, false, 128.0f, 0.7f, onsets);
  EXPECT_EQ(r.grid_source, kFittedGrid);
  ASSERT_TRUE(r.grid_note.has_value());
  EXPECT_TRUE(*r.grid_note == "gap" || *r.grid_note == "coverage") << *r.grid_note;
  for (const float click : onsets) EXPECT_LT(nearest_distance(times_of(r.beats), click), 0.030) << click;
  for (const auto& b : r.beats) {
    if (b.time_s >= onsets.front() && b.time_s <= onsets.back()) {
      EXPECT_LT(nearest_distance(onsets, b.time_s), 0.030) << b.time_s;
    }
  }
  ASSERT_FALSE(r.beats.empty());
  EXPECT_GT(r.beats.back().time_s, 40.0f - period);
}

TEST(SanitizeBeatGrid, ASilentStretchIsFilledByTheFittedGrid) {
  // Beats on every onset but none over 4 s of silence: a hole of 8 periods.
  const std::vector<float> onsets = clicks(0.25, 0.5, 16.0, 6.0, 10.0);
  const auto r = sanitize_beat_grid(marks(onsets), 16 * kRate, kRate, false, 120.0f, 0.6f, onsets);
  EXPECT_EQ(r.grid_source, kFittedGrid);
  EXPECT_EQ(r.grid_note, "gap");
  EXPECT_TRUE(r.grid_changed);
  expect_uniform(r.beats, 0.25, 0.5, 32);
  EXPECT_FLOAT_EQ(r.beats[0].strength, 0.6f);

  // Without onsets the hole is still refused, and the grid keeps the first
  // beat's phase.
  const auto blind = sanitize_beat_grid(marks(onsets), 16 * kRate, kRate, false, 120.0f, 0.6f);
  EXPECT_EQ(blind.grid_source, kFallbackGrid);
  EXPECT_EQ(blind.grid_note, "gap");
  expect_uniform(blind.beats, 0.25, 0.5, 32);
}

TEST(SanitizeBeatGrid, ATrackedGridLaidAtACoarseTempoFollowsTheOnsets) {
  // The tracker read 109.5 BPM and laid its beats at that period from
  // 0.228 s; the music runs at 110 from 0.3 s. The kept grid takes the
  // onsets' period and phase: its beats sit on the music's from the first
  // to the last, and keep their count and strengths.
  const double music = 60.0 / 110.0;
  const std::vector<float> onsets = clicks(0.3, music, 20.0);
  const std::vector<float> tracked = clicks(0.228, 60.0 / 109.5, 20.0 - music);
  const auto r = sanitize_beat_grid(marks(tracked), 20 * kRate, kRate, false, 109.5f, 0.6f, onsets);
  EXPECT_EQ(r.grid_source, kSanitizedGrid);
  EXPECT_TRUE(r.grid_changed);
  ASSERT_EQ(r.beats.size(), tracked.size());
  for (std::size_t i = 0; i < r.beats.size(); ++i) {
    EXPECT_NEAR(r.beats[i].time_s, 0.3 + static_cast<double>(i) * music, 0.002) << i;
    EXPECT_EQ(r.beats[i].index, i);
    EXPECT_FLOAT_EQ(r.beats[i].strength, 0.8f);
  }

  // A period whose walk over the grid stays within 20 ms is left as tracked.
  const std::vector<float> close = clicks(0.3, 60.0 / 109.95, 20.0 - music);
  const auto kept = sanitize_beat_grid(marks(close), 20 * kRate, kRate, false, 109.95f, 0.6f, onsets);
  EXPECT_EQ(times_of(kept.beats), close);
  EXPECT_FALSE(kept.grid_changed);

  // A tracked grid that follows a tempo moving from 108 to 112 is the
  // tracker's reading of the music and stays, onsets at 110 or not.
  std::vector<float> moving;
  for (double t = 0.3, bpm = 108.0; t < 19.6; t += 60.0 / bpm, bpm += 4.0 / 36.0) moving.push_back(static_cast<float>(t));
  const auto followed = sanitize_beat_grid(marks(moving), 20 * kRate, kRate, false, 110.0f, 0.6f, onsets);
  EXPECT_EQ(times_of(followed.beats), moving);
}

TEST(SanitizeBeatGrid, BeatsThatStopShortOfTheMusicAreReplaced) {
  const std::vector<float> onsets = clicks(0.1, 0.5, 8.0);
  const auto r = sanitize_beat_grid(marks(clicks(0.1, 0.5, 4.0)), 8 * kRate, kRate, false, 120.0f, 0.6f, onsets);
  EXPECT_EQ(r.grid_note, "coverage");
  expect_uniform(r.beats, 0.1, 0.5, 16);
  // Beats reaching to within a period of both ends pass.
  const auto ok = sanitize_beat_grid(marks(clicks(0.5, 0.5, 8.0)), 8 * kRate, kRate, false, 120.0f, 0.6f, onsets);
  EXPECT_EQ(ok.grid_source, kSanitizedGrid);
  EXPECT_FALSE(ok.grid_changed);
}

TEST(SanitizeBeatGrid, TooFewBeatsFallBackToAUniformGrid) {
  // One beat: anchored on it; none at all: from 0 s, 0.0 to 10.0 inclusive.
  const auto one = sanitize_beat_grid(marks({1.3f}), 10 * kRate, kRate, false, 120, 0.5f);
  EXPECT_EQ(one.grid_source, kFallbackGrid);
  EXPECT_EQ(one.grid_note, "fallback");
  expect_uniform(one.beats, 0.3, 0.5, 20);  // anchor 1.3: phase 0.3

  const auto none = sanitize_beat_grid({}, 10 * kRate, kRate, false, 120, 0.5f);
  EXPECT_EQ(none.grid_note, "fallback");
  expect_uniform(none.beats, 0.0, 0.5, 21);
  EXPECT_FLOAT_EQ(none.grid_confidence, 1.0f);

  // Negative and non-finite times are not beats.
  const auto dropped = sanitize_beat_grid(marks({-1.0f, kInf, 2.0f}), 4 * kRate, kRate, false, 120, 0.5f);
  EXPECT_EQ(dropped.grid_note, "fallback");
  expect_uniform(dropped.beats, 0.0, 0.5, 9);
}

TEST(SanitizeBeatGrid, IrregularBeatsFallBack) {
  // Intervals far from 0.5 s: R < 0.15.
  const auto irregular = marks({0.0f, 2.0f, 4.0f, 6.0f});
  const auto r = sanitize_beat_grid(irregular, 8 * kRate, kRate, false, 120, 0.5f);
  EXPECT_EQ(r.grid_source, kFallbackGrid);
  EXPECT_EQ(r.grid_note, "fallback");
  // The same with a thinned duplicate reads "duplicate".
  const auto with_duplicate = marks({0.0f, 0.01f, 2.0f, 4.0f, 6.0f});
  EXPECT_EQ(sanitize_beat_grid(with_duplicate, 8 * kRate, kRate, false, 120, 0.5f).grid_note, "duplicate");
}

TEST(SanitizeBeatGrid, ACorrectedTempoAlwaysBuildsTheCorrectedGrid) {
  const auto r = sanitize_beat_grid(marks({0.5f, 1.0f, 1.5f, 2.0f}), 2 * kRate, kRate, true, 120, 0.9f);
  EXPECT_EQ(r.grid_source, kCorrectedGrid);
  EXPECT_EQ(r.grid_note, "corrected");
  expect_uniform(r.beats, 0.0, 0.5, 5);
  // With onsets the corrected grid takes their phase.
  const std::vector<float> onsets = clicks(0.2, 0.5, 2.0);
  const auto fitted = sanitize_beat_grid(marks({0.0f, 0.5f}), 2 * kRate, kRate, true, 120, 0.9f, onsets);
  EXPECT_EQ(fitted.grid_source, kCorrectedGrid);
  expect_uniform(fitted.beats, 0.2, 0.5, 4);
}

TEST(SanitizeBeatGrid, ImpossibleInputsGiveAnEmptyGrid) {
  for (float tempo : {0.0f, -120.0f, kNaN, kInf}) {
    const auto r = sanitize_beat_grid(marks({0.5f}), 2 * kRate, kRate, false, tempo, 0.5f);
    EXPECT_TRUE(r.beats.empty()) << tempo;
    EXPECT_EQ(r.first_beat_s, 0.0f);
    EXPECT_TRUE(r.grid_monotonic);
  }
  EXPECT_TRUE(sanitize_beat_grid({}, 2 * kRate, 0, false, 120, 0.5f).beats.empty());
}

TEST(UniformGridFromZero, StepsUpToTheDurationInclusive) {
  expect_uniform(uniform_grid_from_zero(10 * kRate, kRate, 120, 2.0f), 0.0, 0.5, 21);
  EXPECT_EQ(uniform_grid_from_zero(10 * kRate, kRate, 120, 2.0f)[0].strength, 1.0f);
  EXPECT_TRUE(uniform_grid_from_zero(10 * kRate, 0, 120, 1.0f).empty());
  EXPECT_TRUE(uniform_grid_from_zero(10 * kRate, kRate, 0, 1.0f).empty());
  // A tempo too small for a second beat still gives the one at 0 s.
  EXPECT_EQ(uniform_grid_from_zero(10 * kRate, kRate, 1e-30f, 1.0f).size(), 1u);
}

TEST(GridRegularity, ScoresTheIntervalsAgainstTheExpectedOne) {
  EXPECT_EQ(grid_regularity(marks({}), 0.5f), 0.0f);
  EXPECT_EQ(grid_regularity(marks({1.0f}), 0.5f), 0.0f);
  EXPECT_EQ(grid_regularity(marks({1.0f, 7.0f}), 0.5f), 0.5f);
  EXPECT_EQ(grid_regularity(marks({0.0f, 0.5f, 1.0f}), 0.0f), 0.5f);
  EXPECT_FLOAT_EQ(grid_regularity(marks({0.0f, 0.5f, 1.0f}), 0.5f), 1.0f);
  // Deviations 0.2 and 1 (capped): 1 - 0.6.
  EXPECT_FLOAT_EQ(grid_regularity(marks({0.0f, 0.6f, 3.0f}), 0.5f), 0.4f);
  // Only non-positive intervals: none retained.
  EXPECT_EQ(grid_regularity(marks({1.0f, 1.0f, 0.5f}), 0.5f), 0.0f);
}

TEST(BeatSegments, FollowTheGridOrFixedWindows) {
  using S = std::vector<BeatSegment>;
  const auto grid = marks({0.5f, 1.0f});
  EXPECT_EQ(beat_segments(grid, 1.04f, 0.25f), (S{{0.5f, 1.0f}}));
  EXPECT_EQ(beat_segments(grid, 2.0f, 0.25f), (S{{0.5f, 1.0f}, {1.0f, 2.0f}}));
  EXPECT_EQ(beat_segments(grid, kNaN, 0.25f), (S{{0.5f, 1.0f}}));

  const S windows{{0.0f, 0.5f}, {0.5f, 1.0f}, {1.0f, 1.2f}};
  EXPECT_EQ(beat_segments(std::nullopt, 1.2f, 0.25f), windows);
  EXPECT_EQ(beat_segments(marks({0.3f}), 1.2f, kNaN), windows);
  EXPECT_EQ(beat_segments(std::nullopt, 1.2f, 0.6f), (S{{0.0f, 0.6f}, {0.6f, 1.2f}}));
  EXPECT_EQ(beat_segments(std::nullopt, 1.2f, kInf), (S{{0.0f, 1.2f}}));
  for (float d : {0.0f, -1.0f, kNaN, kInf}) EXPECT_TRUE(beat_segments(std::nullopt, d, 0.25f).empty()) << d;
}

}  // namespace
}  // namespace mln::bpm

namespace mln::bpm {
namespace {

TEST(SanitizeBeatGrid, AFitOutsideTheTempoWindowFindsThePeriod) {
  // A riff in syncopated sixteenths over eighth hats at 100 BPM, the
  // decided tempo 3 % fast (103 BPM): the true period lies outside a 2 %
  // window, whose edge is 101 BPM and in phase a fraction of the time. The
  // onsets hold the beat and its "and" alike; kick and snare tell them apart.
  constexpr double kBeat = 0.6;
  std::vector<float> onsets;
  BeatAccents drums;
  for (int bar = 0; bar < 10; ++bar) {
    for (int b = 0; b < 4; ++b) {
      (b % 2 ? drums.snare : drums.low).push_back({static_cast<float>((bar * 4 + b) * kBeat), 1.0f});
    }
    for (const double at : {0.0, 0.75, 1.25, 1.5, 2.25, 2.75, 3.0, 3.5, 3.75}) {
      onsets.push_back(static_cast<float>((bar * 4 + at) * kBeat));
    }
    for (int e = 0; e < 8; ++e) onsets.push_back(static_cast<float>((bar * 4 + 0.5 * e) * kBeat));
  }
  std::sort(onsets.begin(), onsets.end());
  onsets.erase(std::unique(onsets.begin(), onsets.end()), onsets.end());
  const auto r = sanitize_beat_grid(uniform_grid_from_zero(24 * kRate, kRate, 103.0f, 0.6f), 24 * kRate, kRate,
                                    true, 103.0f, 0.6f, onsets, drums);
  ASSERT_GE(r.beats.size(), 30u);
  const double period = (r.beats.back().time_s - r.beats.front().time_s) / static_cast<double>(r.beats.size() - 1);
  EXPECT_NEAR(60.0 / period, 100.0, 0.5);
  for (int k = 0; k < 40; ++k) EXPECT_LT(nearest_distance(times_of(r.beats), static_cast<float>(k * kBeat)), 0.03) << k;
}

}  // namespace
}  // namespace mln::bpm

namespace mln::bpm {
namespace {

TEST(SanitizeBeatGrid, APeriodThatDriftsOffTheBeatAtTheEndsIsRejected) {
  // 100 BPM decided right, a beat on every true beat over 36 s; in the
  // middle third a dense cluster of attacks on a grid 1.4 % fast, which
  // holds more onsets over the whole song than the true grid but walks off
  // the beat towards both ends.
  constexpr double kBeat = 0.6;
  std::vector<float> onsets;
  for (int k = 0; k < 60; ++k) onsets.push_back(static_cast<float>(k * kBeat));
  const double fast = kBeat / 1.014;
  for (int k = -10; k < 10; ++k) {
    for (int copy = 0; copy < 6; ++copy) onsets.push_back(static_cast<float>(17.7 + k * fast + 0.002 * copy));
  }
  std::sort(onsets.begin(), onsets.end());
  const auto r = sanitize_beat_grid({}, 36 * kRate, kRate, false, 100.0f, 0.6f, onsets);
  EXPECT_EQ(r.grid_source, kFittedGrid);
  ASSERT_GE(r.beats.size(), 50u);
  const double period = (r.beats.back().time_s - r.beats.front().time_s) / static_cast<double>(r.beats.size() - 1);
  EXPECT_NEAR(60.0 / period, 100.0, 0.1);
  for (const int k : {1, 5, 50, 58}) {
    EXPECT_LT(nearest_distance(times_of(r.beats), static_cast<float>(k * kBeat)), 0.02) << k;
  }
}

}  // namespace
}  // namespace mln::bpm

namespace mln::bpm {
namespace {

TEST(SanitizeBeatGrid, APeriodTheOnsetsFavourMustHoldTheDrumsToo) {
  // 78 BPM decided right, kick and snare on every true beat over 30 s; the
  // few onsets found lie on a grid 1.5 % slow, so that a drifting grid holds
  // them best in the song's first third and its last alike. The phase is
  // not the point here: these onsets leave it to chance.
  constexpr double kBeat = 60.0 / 78.0;
  BeatAccents drums;
  for (int k = 0; k < 39; ++k) (k % 2 ? drums.snare : drums.low).push_back({static_cast<float>(k * kBeat), 1.0f});
  std::vector<float> onsets;
  for (int k = 0; k < 38; ++k) onsets.push_back(static_cast<float>(k * kBeat * 1.015));
  const auto fit = [&](const BeatAccents& accents) {
    return sanitize_beat_grid({}, 30 * kRate, kRate, false, 78.0f, 0.6f, onsets, accents);
  };
  const auto r = fit(drums);
  ASSERT_GE(r.beats.size(), 36u);
  const double period = (r.beats.back().time_s - r.beats.front().time_s) / static_cast<double>(r.beats.size() - 1);
  EXPECT_NEAR(60.0 / period, 78.0, 0.25) << "the decided tempo's period stands";
  // Without drums the onsets have their way.
  const auto bare = fit({});
  ASSERT_GE(bare.beats.size(), 30u);
  const double drifting =
      (bare.beats.back().time_s - bare.beats.front().time_s) / static_cast<double>(bare.beats.size() - 1);
  EXPECT_NEAR(60.0 / drifting, 78.0 / 1.015, 0.25);
}

}  // namespace
}  // namespace mln::bpm

namespace mln::bpm {
namespace {

TEST(SanitizeBeatGrid, TheDrumsTellThePeriodWhereTheOnsetsAreBlurred) {
  // 100 BPM decided a little fast at 100.94, kick and snare on every true
  // beat over 20 s; the onsets found (a pad and a held pedal) are one a
  // bar, every other one 45 ms late, and eight swells of the pad that
  // follow the decided tempo: they favour no period.
  constexpr double kBeat = 0.6;
  BeatAccents drums;
  for (int k = 0; k < 33; ++k) (k % 2 ? drums.snare : drums.low).push_back({static_cast<float>(k * kBeat), 1.0f});
  std::vector<float> onsets;
  for (int bar = 0; bar < 9; ++bar) onsets.push_back(static_cast<float>(bar * 4 * kBeat + (bar % 2 ? 0.045 : 0.0)));
  for (int k = 0; k < 8; ++k) onsets.push_back(static_cast<float>(0.3 + k * 2 * 60.0 / 100.94));
  std::sort(onsets.begin(), onsets.end());
  const auto period_of = [](const GridResult& r) {
    return (r.beats.back().time_s - r.beats.front().time_s) / static_cast<double>(r.beats.size() - 1);
  };
  const auto r = sanitize_beat_grid({}, 20 * kRate, kRate, false, 100.94f, 0.6f, onsets, drums);
  ASSERT_GE(r.beats.size(), 30u);
  EXPECT_NEAR(60.0 / period_of(r), 100.0, 0.05);
  for (const int k : {1, 16, 32}) {
    EXPECT_LT(nearest_distance(times_of(r.beats), static_cast<float>(k * kBeat)), 0.01) << k;
  }
  // The onsets alone miss it.
  const auto bare = sanitize_beat_grid({}, 20 * kRate, kRate, false, 100.94f, 0.6f, onsets);
  ASSERT_GE(bare.beats.size(), 30u);
  EXPECT_GT(std::abs(60.0 / period_of(bare) - 100.0), 0.5);
}

}  // namespace
}  // namespace mln::bpm
