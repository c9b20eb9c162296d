#include <gtest/gtest.h>

#include <vector>

#include "engine/domain/fingering.hpp"
#include "tests/support/counting_allocator.hpp"

namespace mln::domain {
namespace {

const auto kStandard = open_string_pitches(Tuning::Standard);

TEST(FingeringCost, BaseTermsByFret) {
  const std::pair<std::uint8_t, float> cases[] = {
      {0, 0.45f}, {1, -0.35f}, {7, -0.35f}, {8, 0.0f}, {12, 0.0f}, {13, 0.55f}, {24, 12 * 0.55f}};
  for (const auto& [fret, cost] : cases) {
    EXPECT_EQ(fingering_cost(0, fret, std::nullopt, {}, 0, 100), cost) << int(fret);
  }
  EXPECT_FLOAT_EQ(fingering_cost(0, 24, std::nullopt, {}, 0, 100), 6.6f);
}

TEST(FingeringCost, BusyStringsAndMovement) {
  const BusySpan busy[] = {{1, 0, 500}, {1, 100, 600}, {2, 500, 900}};
  // Overlap counts once; a span ending at the note's start does not overlap.
  EXPECT_FLOAT_EQ(fingering_cost(1, 8, std::nullopt, busy, 200, 300), 50.0f);
  EXPECT_FLOAT_EQ(fingering_cost(1, 8, std::nullopt, busy, 600, 700), 0.0f);
  EXPECT_FLOAT_EQ(fingering_cost(2, 8, std::nullopt, busy, 400, 500), 0.0f);

  const PreviousPosition prev{1, 2, 1000};
  // Gap 179 ms: 0.85 per fret; 180 ms: 0.35 per fret; overlapping: gap 0.
  EXPECT_FLOAT_EQ(fingering_cost(3, 12, prev, {}, 1179, 1300), 10 * 0.85f + 2 * 0.25f);
  EXPECT_FLOAT_EQ(fingering_cost(3, 12, prev, {}, 1180, 1300), 10 * 0.35f + 2 * 0.25f);
  EXPECT_FLOAT_EQ(fingering_cost(0, 12, prev, {}, 500, 1300), 10 * 0.85f + 0.25f);
}

TEST(ChooseFingering, WorkedExample) {
  // Pitch 40 after a note on string 1 fret 2 that ended 100 ms earlier.
  const PreviousPosition prev{1, 2, 900};
  const FingeringInput input{1.0, 0.5, 40, 90};
  EXPECT_FLOAT_EQ(fingering_cost(1, 2, prev, {}, 1000, 1500), -0.35f);
  EXPECT_FLOAT_EQ(fingering_cost(2, 7, prev, {}, 1000, 1500), 4.15f);
  EXPECT_FLOAT_EQ(fingering_cost(3, 12, prev, {}, 1000, 1500), 9.0f);
  EXPECT_EQ(choose_fingering(input, kStandard, prev, {}), (FretPosition{1, 2}));

  // String 1 still sounding: +50 there, and string 2 at fret 7 wins.
  const BusySpan busy[] = {{1, 800, 1200}};
  EXPECT_EQ(choose_fingering(input, kStandard, prev, busy), (FretPosition{2, 7}));
}

TEST(ChooseFingering, TiesCandidatesAndFallbacks) {
  // No previous note: pitch 45 is fret 2 on G (-0.35) or fret 7 on D
  // (-0.35): equal costs, the lower fret wins.
  EXPECT_EQ(choose_fingering({0.0, 0.5, 45, 90}, kStandard, std::nullopt, {}), (FretPosition{0, 2}));
  // Open G (0.45) loses to D fret 5 (-0.35).
  EXPECT_EQ(choose_fingering({0.0, 0.5, 43, 90}, kStandard, std::nullopt, {}), (FretPosition{1, 5}));
  // One candidate, no candidate.
  EXPECT_EQ(choose_fingering({0.0, 0.5, 67, 90}, kStandard, std::nullopt, {}), (FretPosition{0, 24}));
  EXPECT_EQ(choose_fingering({0.0, 0.5, 10, 90}, kStandard, std::nullopt, {}), (FretPosition{3, 0}));
  EXPECT_EQ(choose_fingering({0.0, 0.5, 100, 90}, kStandard, std::nullopt, {}), (FretPosition{0, 24}));
}

TEST(ChooseFingering, ZeroLengthAndNegativeTimesStillOccupyOneMillisecond) {
  // A zero-length note at 0 spans [0, 1): a busy span [0, 1) on string 0 hits it.
  const BusySpan busy[] = {{0, 0, 1}};
  EXPECT_EQ(choose_fingering({-3.0, 0.0, 45, 90}, kStandard, std::nullopt, busy),
            (FretPosition{1, 7}));
}

TEST(ChooseFingering, MatchesTheCostFunctionOverALine) {
  // The busy-string shortcut must agree with fingering_cost on every note.
  std::vector<BusySpan> busy;
  std::optional<PreviousPosition> prev;
  for (int i = 0; i < 200; ++i) {
    const FingeringInput in{i * 0.12, 0.3, static_cast<std::uint8_t>(28 + (i * 7) % 30), 80};
    const FretPosition got = choose_fingering(in, kStandard, prev, busy);
    const std::uint64_t start = static_cast<std::uint64_t>(i * 120), end = start + 300;
    const FretPositions all = positions_for_pitch(kStandard, in.pitch);
    for (const FretPosition& p : all) {
      const float best = fingering_cost(got.string, got.fret, prev, busy, start, end);
      const float other = fingering_cost(p.string, p.fret, prev, busy, start, end);
      EXPECT_TRUE(best < other || (best == other && got.fret <= p.fret)) << i;
    }
    busy.push_back({got.string, start, end});
    prev = PreviousPosition{got.string, got.fret, end};
  }
}

TEST(ChooseFingering, AllocatesNothingPerNote) {
  std::vector<BusySpan> busy(64, BusySpan{2, 0, 100000});
  const std::optional<PreviousPosition> prev = PreviousPosition{1, 3, 50};
  const FingeringInput inputs[] = {{0.1, 0.2, 40, 90}, {0.3, 0.2, 10, 90}, {0.5, 0.2, 67, 90}};
  test::AllocationCounter counter;
  std::uint64_t sum = 0;
  for (int round = 0; round < 100; ++round) {
    for (const FingeringInput& in : inputs) sum += choose_fingering(in, kStandard, prev, busy).fret;
  }
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_GT(sum, 0u);
}

}  // namespace
}  // namespace mln::domain
