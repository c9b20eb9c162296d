#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "core/bpm/beat_grid.hpp"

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

  // A repeated time counts as out of order as well, and so does NaN.
  for (auto times : {std::vector<float>{0.5f, 1.0f, 1.0f, 1.5f}, std::vector<float>{0.5f, kNaN, 1.0f, 1.5f}}) {
    const auto again = sanitize_beat_grid(marks(times), 3 * kRate, kRate, false, 120, 0.4f);
    EXPECT_EQ(again.grid_note, "remap");
    // Anchor 0.5 at 120 BPM: phase 0, the grid reaches back to 0 s.
    expect_uniform(again.beats, 0.0, 0.5, 7);
  }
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
