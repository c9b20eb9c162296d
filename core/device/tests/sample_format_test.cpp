/*
 * Checks the conversion of float samples to the sample formats, along with the formats' codes,
 * byte sizes and silence values. The expected numbers follow one rule: clamp to [-1, 1], scale by
 * half the integer range and truncate, with unsigned types centred on their midpoint. The last
 * test walks the whole format list and ties each enum value to its C++ type.
 */
#include "core/device/sample_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mln::device {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(SampleFormat, CodesAndSizes) {
  int code = 0;
  // Codes must count up from 0 in list order, so reordering the enum or the list alone fails here.
  for (SampleFormat f : all_sample_formats) EXPECT_EQ(static_cast<int>(f), code++);
  EXPECT_EQ(sample_bytes(SampleFormat::I8), 1u);
  EXPECT_EQ(sample_bytes(SampleFormat::U16), 2u);
  EXPECT_EQ(sample_bytes(SampleFormat::F64), 8u);
  EXPECT_EQ(sample_bytes(SampleFormat::U64), 8u);
}

TEST(SampleFormat, ExtremesSaturateAndNonFiniteIsSilence) {
  // 1.0 reaches the maximum by saturation, -1.0 the minimum.
  EXPECT_EQ(convert_sample<std::uint8_t>(0.0f), 128);
  EXPECT_EQ(convert_sample<std::uint8_t>(1.0f), 255);
  EXPECT_EQ(convert_sample<std::uint8_t>(-1.0f), 0);
  // Infinities give silence, not full scale; a plain clamp would turn inf into 1.
  for (float v : {nan, inf, -inf}) {
    EXPECT_EQ(convert_sample<std::uint8_t>(v), 128);
    EXPECT_EQ(convert_sample<std::int16_t>(v), 0);
    EXPECT_EQ(convert_sample<std::uint64_t>(v), 9223372036854775808ull);
    EXPECT_EQ(convert_sample<float>(v), 0.0f);
  }
  // 1.0 * 2^31 is one past the maximum, so the result saturates.
  EXPECT_EQ(convert_sample<std::int32_t>(1.0f), 2147483647);
  EXPECT_EQ(convert_sample<std::int32_t>(-1.0f), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(convert_sample<std::int8_t>(1.0f), 127);
  EXPECT_EQ(convert_sample<std::int8_t>(-1.0f), -128);
  EXPECT_EQ(convert_sample<std::int16_t>(32767.0f), 32767);  // clamped to 1 first
  EXPECT_EQ(convert_sample<std::int64_t>(1.0f), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(convert_sample<std::int64_t>(-1.0f), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(convert_sample<std::uint32_t>(1.0f), 4294967295u);
  EXPECT_EQ(convert_sample<std::uint32_t>(-1.0f), 0u);
  EXPECT_EQ(convert_sample<std::uint16_t>(-1.0f), 0u);
  EXPECT_EQ(convert_sample<double>(2.0f), 1.0);
}

TEST(SampleFormat, ConversionTruncatesTowardZero) {
  EXPECT_EQ(convert_sample<std::int8_t>(0.5f / 128.0f), 0);
  EXPECT_EQ(convert_sample<std::int8_t>(-0.5f / 128.0f), 0);
  // Scaled to 1.9 and -1.9, these tell truncation from rounding (2 and -2) and from flooring (-2
  // for the negative one).
  EXPECT_EQ(convert_sample<std::int8_t>(1.9f / 128.0f), 1);
  EXPECT_EQ(convert_sample<std::int8_t>(-1.9f / 128.0f), -1);
  EXPECT_EQ(convert_sample<std::int16_t>(0.5f), 16384);
  EXPECT_EQ(convert_sample<std::uint16_t>(0.5f), 16384 + 32768);
  // -0.5 * 128 = -64, and the midpoint 128 brings it to 64.
  EXPECT_EQ(convert_sample<std::uint8_t>(-0.5f), 64);
  EXPECT_EQ(convert_sample<float>(0.25f), 0.25f);
  // Widening is exact, so the result is the float nearest 0.1, not the double 0.1.
  EXPECT_EQ(convert_sample<double>(0.1f), static_cast<double>(0.1f));
}

TEST(SampleFormat, EquilibriumIsZeroOrTheMidpoint) {
  EXPECT_EQ(equilibrium<std::int8_t>(), 0);
  EXPECT_EQ(equilibrium<std::uint8_t>(), 128);
  EXPECT_EQ(equilibrium<std::uint16_t>(), 32768);
  EXPECT_EQ(equilibrium<std::uint32_t>(), 2147483648u);
  EXPECT_EQ(equilibrium<std::uint64_t>(), 9223372036854775808ull);
  EXPECT_EQ(equilibrium<double>(), 0.0);
  // Each format's silence is what 0.0 converts to.
  for (SampleFormat f : all_sample_formats) {
    visit_sample_type(f, [f](auto v) {
      using T = decltype(v);
      EXPECT_EQ(convert_sample<T>(0.0f), equilibrium<T>());
      EXPECT_EQ(format_of<T>(), f);
    });
  }
}

}  // namespace
}  // namespace mln::device
