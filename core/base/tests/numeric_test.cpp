#include "core/base/float_text.hpp"
#include "core/base/numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mln {
namespace {

TEST(SaturatingCast, NanNegativeAndHugeValues) {
  EXPECT_EQ(saturating_cast<std::uint64_t>(std::nan("")), 0u);
  EXPECT_EQ(saturating_cast<std::uint64_t>(-1.0), 0u);
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709551616.0),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_cast<std::int32_t>(-1e300), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturating_cast<std::uint8_t>(255.9f), 255u);
}

TEST(PlainText, ShortestRoundTripWithoutExponent) {
  EXPECT_EQ(plain_text(0.0), "0");
  EXPECT_EQ(plain_text(1e-7), "0.0000001");
  EXPECT_EQ(plain_text(0.3), "0.3");
  EXPECT_EQ(plain_text(1e20), "100000000000000000000");
  EXPECT_EQ(plain_text(0.1f), "0.1");
}

}  // namespace
}  // namespace mln
