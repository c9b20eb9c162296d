/*
 * Checks the arithmetic that divides the workbench between timeline, piano roll and mixer. A
 * window height becomes a usable height, from which a split config and its bounds follow; a stored
 * fraction goes through the same limits on its way to pixels and back.
 */
#include "app/views/workbench/workbench.hpp"

#include <gtest/gtest.h>

namespace mln::app {
namespace {

TEST(WorkbenchLayout, ShortWindowSharesTheSplitInProportion) {
  const float usable = workbench_usable_height(200.0f);
  // 312 is the floor for the usable height, and each minimum is 0.48 of it.
  EXPECT_FLOAT_EQ(usable, 312.0f);
  const auto config = timeline_split_config(usable);
  EXPECT_FLOAT_EQ(config.min_primary, 149.76f);
  EXPECT_FLOAT_EQ(config.min_secondary, 149.76f);
  // 200 px minus the 8 px divider: both minimums do not fit, the divider is fixed.
  const auto bounds = tessel::split_bounds(config, 192.0f);
  EXPECT_FLOAT_EQ(bounds.lo, 96.0f);
  EXPECT_FLOAT_EQ(bounds.hi, 96.0f);
  EXPECT_FLOAT_EQ(workbench_usable_height(-5.0f), 312.0f);
}

TEST(WorkbenchLayout, StoredFractionIsClampedAndWrittenBack) {
  const float usable = 1000.0f;
  const float p = timeline_height_for(0.9f, usable);
  // 0.9 asks for 900 px and is cut to 740, which is then stored as 0.74.
  EXPECT_FLOAT_EQ(p, 740.0f);
  EXPECT_FLOAT_EQ(timeline_fraction_for(p, usable), 0.74f);
  // Raised to lo first, then lowered to hi.
  EXPECT_FLOAT_EQ(timeline_height_for(0.1f, usable), 320.0f);
  // 0.74 of 312 is 230.88, more than the 162.24 left beside the other side's minimum.
  EXPECT_FLOAT_EQ(timeline_height_for(0.74f, 312.0f), 312.0f - 149.76f);
  EXPECT_FLOAT_EQ(timeline_fraction_for(100.0f, 1000.0f), 0.32f);
}

TEST(WorkbenchLayout, DoubleClickDefaultsAndMixerBounds) {
  EXPECT_FLOAT_EQ(timeline_split_config(1000.0f).default_size, 560.0f);
  EXPECT_EQ(timeline_split_config(1000.0f).side, tessel::SplitSide::Top);
  EXPECT_FLOAT_EQ(roll_mixer_split_config(1200.0f).default_size, 384.0f);
  // Not 0.32 of the width as above, which would be 364.48.
  EXPECT_FLOAT_EQ(roll_mixer_split_config(1139.0f).default_size, 338.0f);
  const auto mixer = roll_mixer_split_config(800.0f);
  EXPECT_EQ(mixer.side, tessel::SplitSide::Right);
  const auto bounds = tessel::split_bounds(mixer, 800.0f - 8.0f);
  EXPECT_FLOAT_EQ(bounds.lo, 330.0f);
  // Of the 792 px, 360 stay with the other side.
  EXPECT_FLOAT_EQ(bounds.hi, 432.0f);
}

}  // namespace
}  // namespace mln::app
