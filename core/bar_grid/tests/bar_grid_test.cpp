/*
 * Checks how positions in beats and bars are worked out from milliseconds, first on an even grid
 * built from a tempo and an origin, then on one built from a list of beats and the time where bar
 * 1 starts. The expected values fix four beats to a bar, with bar 1 at beat 0 and earlier times
 * giving negative beats.
 */
#include "core/bar_grid/bar_grid.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace mln::bar_grid {
namespace {

TEST(BarGrid, UniformGridCountsBeatsAndBarsFromTheOrigin) {
  const BarGrid grid = BarGrid::uniform(120.0, 1300.0);
  EXPECT_DOUBLE_EQ(grid.period_ms(), 500.0);
  EXPECT_DOUBLE_EQ(grid.beat_at(1300.0), 0.0);
  EXPECT_DOUBLE_EQ(grid.beat_at(1425.0), 0.25);
  EXPECT_DOUBLE_EQ(grid.beat_at(0.0), -2.6);
  EXPECT_DOUBLE_EQ(grid.bar_start_ms(1), 1300.0);
  EXPECT_DOUBLE_EQ(grid.bar_start_ms(2), 3300.0);
  // Bar 0 lies one bar of four 500 ms beats before bar 1: 1300 - 2000 = -700.
  EXPECT_DOUBLE_EQ(grid.bar_start_ms(0), -700.0);
  // An unusable tempo is 120.
  EXPECT_DOUBLE_EQ(BarGrid::uniform(std::numeric_limits<double>::quiet_NaN(), 0.0).period_ms(), 500.0);
  EXPECT_DOUBLE_EQ(BarGrid::uniform(0.0, 0.0).period_ms(), 500.0);
  // An origin so far out that a beat after it rounds back onto it.
  const BarGrid far = BarGrid::uniform(120.0, 0x1p63);
  // Doubles just above 2^63 are 2048 apart, so adding 500 changes nothing; the expected value
  // divides by the period, not by the distance between neighbouring beats.
  EXPECT_DOUBLE_EQ(far.beat_at(0.0), -0x1p63 / 500.0);
}

TEST(BarGrid, BarsFollowTrackedBeatsAndRunOnAtTheMeanPeriod) {
  // Four beats at 500 ms, then four at 400 ms: the mean period is 450 ms.
  const auto grid = BarGrid::from_beats({100, 600, 1100, 1600, 2100, 2500, 2900, 3300, 3700}, 600.0);
  ASSERT_TRUE(grid);
  EXPECT_DOUBLE_EQ(grid->period_ms(), 450.0);
  EXPECT_DOUBLE_EQ(grid->bar_start_ms(1), 600.0);
  EXPECT_DOUBLE_EQ(grid->bar_start_ms(2), 2500.0);
  // Bar 3 needs the beat one after the last: 3700 + 450 = 4150.
  EXPECT_DOUBLE_EQ(grid->bar_start_ms(3), 2500.0 + 4 * 400.0 - 400.0 + 450.0);  // past the last beat
  EXPECT_DOUBLE_EQ(grid->bar_start_ms(0), 600.0 - 500.0 - 3 * 450.0);           // before the first
  EXPECT_DOUBLE_EQ(grid->beat_at(2700.0), 4.5);
  for (const double ms : {-900.0, 0.0, 350.0, 2233.0, 3700.0, 9000.0}) {
    EXPECT_NEAR(grid->time_at(grid->beat_at(ms)), ms, 1e-9) << ms;
  }
}

TEST(BarGrid, BeatListsThatAreNoGridAreRefusedAndBadBeatsDropped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto cleaned = BarGrid::from_beats({1500, nan, 500, -20, 1000, 1000.4, 2000}, 500.0);
  ASSERT_TRUE(cleaned);
  // NaN and the negative beat go, 1000.4 is dropped beside 1000, and the rest comes out sorted.
  EXPECT_EQ(std::vector<double>(cleaned->beats_ms().begin(), cleaned->beats_ms().end()),
            (std::vector<double>{500, 1000, 1500, 2000}));
  EXPECT_FALSE(BarGrid::from_beats({}, 0.0));
  EXPECT_FALSE(BarGrid::from_beats({500, nan}, 0.0));
  EXPECT_FALSE(BarGrid::from_beats({0, 150, 300}, 0.0));      // 400 BPM
  EXPECT_FALSE(BarGrid::from_beats({0, 3500, 7000}, 0.0));    // 17 BPM
}

TEST(BarGrid, UniformListsAreToldFromTrackedOnes) {
  EXPECT_TRUE(is_uniform(std::vector<double>{10, 478.75, 947.5, 1416.25}, 1e-6));
  // 950.0 lies 2.5 ms off the even step of 468.75, beyond the tolerance of 0.5.
  EXPECT_FALSE(is_uniform(std::vector<double>{10, 478.75, 950.0, 1416.25}, 0.5));
  EXPECT_FALSE(is_uniform(std::vector<double>{10}, 0.5));
}

}  // namespace
}  // namespace mln::bar_grid
