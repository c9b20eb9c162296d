/*
 * Checks float helpers that give NaN and signed zeros a fixed place, so that sorting, medians and
 * limits do not depend on input order. Ordinary comparison cannot do this, because every ordered
 * comparison with NaN is false and -0.0 equals 0.0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/tonality/detail/float_order.hpp"

namespace mln::tonality::detail {
namespace {

TEST(FloatOrder, IntegerKeysSortLikeStrongOrderAndRoundTrip) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // All values differ in their bits, so the sorted order is unique and the two unstable sorts can
  // be compared place by place.
  std::vector<float> values = {1.0f, -0.0f, 0.0f, nan, -nan, inf, -inf, 1e-45f, -1e-45f,
                               3.5f, -3.5f, 2.0f, std::numeric_limits<float>::max()};
  auto by_key = values;
  std::sort(by_key.begin(), by_key.end(),
            [](float a, float b) { return total_order_key(a) < total_order_key(b); });
  auto by_order = values;
  std::sort(by_order.begin(), by_order.end(), total_less);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Compares bits because == would treat -0.0 and 0.0 as equal and would fail on NaN even when
    // both sides match.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(by_key[i]), std::bit_cast<std::uint32_t>(by_order[i]));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(from_total_order_key(total_order_key(values[i]))),
              std::bit_cast<std::uint32_t>(values[i]));
  }
}

TEST(FloatOrder, NaNHasOneFixedPlaceWhateverTheArgumentOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> a = {nan, 1.0f, 2.0f};
  std::vector<float> b = {2.0f, 1.0f, nan};
  // NaN sorts above 2.0, so both inputs become 1, 2, NaN, and index 3 / 2 = 1 holds 2.0.
  EXPECT_EQ(median_at_half(a), 2.0f);
  EXPECT_EQ(median_at_half(b), 2.0f);
  EXPECT_EQ(max0(nan), 0.0f);
  EXPECT_EQ(clamp_low(nan, -1.0f, 1.0f), -1.0f);
  EXPECT_EQ(total_min(nan, 1.0f), 1.0f);
  EXPECT_EQ(total_min(1.0f, nan), 1.0f);
  const float zeros[12] = {};
  // Among equal values the last index wins, so twelve zeros give 11.
  EXPECT_EQ(argmax_last(zeros), 11u);
}

}  // namespace
}  // namespace mln::tonality::detail
