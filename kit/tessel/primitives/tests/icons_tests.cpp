#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/tessel/primitives/icons.hpp"
#include "kit/tessel/ui/harness.hpp"

namespace tessel {
namespace {

TEST(IconFrame, UsesTheSquareCentredInAWideRect) {
  const Painter painter;
  const auto f = icon_frame(painter, Rect::from_min_size({100, 50}, {30, 20}), Color32::white());
  ASSERT_TRUE(f.has_value());
  EXPECT_FLOAT_EQ(f->origin.x, 105.0f);
  EXPECT_FLOAT_EQ(f->origin.y, 50.0f);
  EXPECT_FLOAT_EQ(f->unit, 1.0f);
  EXPECT_FLOAT_EQ(f->stroke.width, 1.42f);
}

}  // namespace
}  // namespace tessel
