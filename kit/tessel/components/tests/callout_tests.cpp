/*
 * Checks, from a table of widths, where a callout puts its action and whether it counts as wide.
 */
#include <gtest/gtest.h>

#include <limits>

#include "kit/tessel/components/callout.hpp"

namespace tessel {
namespace {

TEST(CalloutMetrics, ActionPlacementAndLayoutByWidth) {
  struct Row {
    float width;
    bool dismissible;
    std::optional<float> label;
    float action_width;
    bool inline_action, wide;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The room is the width less 30, and less another 30 when dismissible. An inline action must
  // leave 170 after its width and a 10 px gap: 250 gives 220 - 86 = 134, so it goes below.
  const Row rows[] = {
      {400, false, 40.0f, 76, true, true},    // room 370: on the title row
      {250, false, 40.0f, 76, false, true},   // room 220: under the text
      {110, false, 40.0f, 76, false, false},  // room 80: narrow
      {400, true, 100.0f, 122, true, true},   // room 340 - 132 >= 170
      {300, true, std::nullopt, 0, true, true},
      {nan, false, std::nullopt, 0, true, false},
  };
  for (const Row& r : rows) {
    const CalloutMetrics m = callout_metrics(r.width, r.dismissible, r.label);
    EXPECT_EQ(m.action_width, r.action_width) << r.width;
    EXPECT_EQ(m.action_inline, r.inline_action) << r.width;
    EXPECT_EQ(m.wide, r.wide) << r.width;
    EXPECT_EQ(m.dismiss_reserve, r.dismissible ? 30.0f : 0.0f);
  }
}

}  // namespace
}  // namespace tessel
