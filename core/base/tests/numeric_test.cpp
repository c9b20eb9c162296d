/*
 * Exercises the numeric helpers at the edges of their ranges: conversions from floating point that
 * clamp, rounding of halves, conversions to whole milliseconds, and 64-bit arithmetic that reports
 * overflow or widens to 128 bits. The tests call free functions on literal inputs and share only
 * the two constants for NaN and infinity.
 */
#include "core/base/numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace mln {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SaturatingCast, NanNegativeAndHugeValues) {
  EXPECT_EQ(saturating_cast<std::uint64_t>(kNan), 0u);
  EXPECT_EQ(saturating_cast<std::uint64_t>(-1.0), 0u);
  EXPECT_EQ(saturating_cast<std::uint64_t>(-kInf), 0u);
  // 2^64 is one more than the largest uint64_t, and a plain cast of it would be undefined
  // behaviour, so the range check has to come before the conversion.
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709551616.0),  // 2^64
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_cast<std::uint64_t>(kInf), std::numeric_limits<std::uint64_t>::max());
  // The largest double below 2^64 converts exactly.
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709549568.0), 18446744073709549568u);
  EXPECT_EQ(saturating_cast<std::int32_t>(-1e300), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483647.9), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(saturating_cast<std::int64_t>(-9223372036854775808.0),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_cast<std::uint8_t>(255.9f), 255u);
  EXPECT_EQ(saturating_cast<std::uint8_t>(std::nanf("")), 0u);
  EXPECT_EQ(saturating_cast<std::int16_t>(-2.9), -2);  // truncates toward zero
}

TEST(RoundHalfAwayFromZero, HalvesGoOutward) {
  EXPECT_EQ(round_half_away_from_zero(2.5), 3.0);
  EXPECT_EQ(round_half_away_from_zero(-2.5), -3.0);
  // This is the largest double below 0.5. Adding 0.5 to it gives 1.0 in double arithmetic, so a
  // method built on floor(x + 0.5) would fail here.
  EXPECT_EQ(round_half_away_from_zero(0.49999999999999994), 0.0);
  EXPECT_EQ(round_half_away_from_zero(0.5f), 1.0f);
  EXPECT_EQ(round_saturating<std::uint8_t>(254.5), 255u);
  // -0.5 rounds outward to -1 first and is then clamped to 0.
  EXPECT_EQ(round_saturating<std::uint8_t>(-0.5), 0u);
  EXPECT_EQ(round_saturating<std::int32_t>(-1.5), -2);
}

TEST(MillisecondConversions, ClampRoundAndGuardTheRate) {
  EXPECT_EQ(seconds_to_ms(-1.0), 0u);
  EXPECT_EQ(seconds_to_ms(kNan), 0u);
  EXPECT_EQ(seconds_to_ms(0.0015), 2u);
  EXPECT_EQ(seconds_to_ms(1e300), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(frames_to_ms(44100, 44100), 1000u);
  EXPECT_EQ(frames_to_ms(3, 2000), 2u);  // 1.5 ms rounds up
  EXPECT_EQ(frames_to_ms(5, 0), 5000u);  // rate 0 counts as 1
}

TEST(CheckedArithmetic, ReportsOverflowInsteadOfWrapping) {
  // The arguments are 32-bit, but the product 2^62 must be formed in 64 bits.
  EXPECT_EQ(checked_mul(1u << 31, 1u << 31), std::uint64_t{1} << 62);
  EXPECT_FALSE(checked_mul(std::uint64_t{1} << 32, std::uint64_t{1} << 32));
  EXPECT_EQ(checked_add(UINT64_MAX - 1, 1), UINT64_MAX);
  EXPECT_FALSE(checked_add(UINT64_MAX, 1));
  EXPECT_EQ(wide_mul(UINT64_MAX, UINT64_MAX), static_cast<uint128_t>(UINT64_MAX) * UINT64_MAX);
  // UINT64_MAX * 2 is 2^65 - 2, whose upper 64 bits hold 1.
  EXPECT_EQ(static_cast<std::uint64_t>(wide_mul(UINT64_MAX, 2) >> 64), 1u);
}

}  // namespace
}  // namespace mln
