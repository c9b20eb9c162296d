/*
 * Pins the colours and short value texts of the workbench to exact results. The colour cases cover
 * both themes, indices and velocities beyond the usual range, and the rounding of a blend between
 * two stops. The text cases sit at the points where a format changes, so a different rounding rule
 * shows up as a different string.
 */
#include "app/views/workbench/view_colors.hpp"

#include <gtest/gtest.h>

namespace mln::app {
namespace {

using tessel::Color32;

TEST(ViewColors, LaneColoursByStringAndTheme) {
  EXPECT_EQ(string_lane_colors(0, true), Color32::hex(0x2DD4BF));
  EXPECT_EQ(string_lane_colors(0, false), Color32::hex(0x20948D));
  EXPECT_EQ(string_lane_colors(3, false), Color32::hex(0xAF4F86));
  // The fifth string and anything beyond share violet.
  for (std::uint32_t s : {4u, 9u, 4000000000u}) {
    // The largest index does not fit a signed 32-bit integer, so narrowing it to one would make it
    // negative.
    EXPECT_EQ(string_lane_colors(s, true), Color32::hex(0xA78BFA));
    EXPECT_EQ(string_lane_colors(s, false), Color32::hex(0x7861B9));
  }
}

TEST(ViewColors, VelocityStopsAndBlend) {
  EXPECT_EQ(velocity_color(0, false, true), velocity_color(1, false, true));
  EXPECT_EQ(velocity_color(1, false, true), Color32::hex(0x5684F8));
  EXPECT_EQ(velocity_color(127, false, true), Color32::hex(0xF63A60));
  EXPECT_EQ(velocity_color(200, false, true), Color32::hex(0xF63A60));
  EXPECT_EQ(velocity_color(64, false, false), Color32::hex(0x0A9C80));
  EXPECT_EQ(velocity_color(127, true, false), Color32::hex(0x385ECE)) << "ghost notes take the softest stop";
  // 79 is s = 1.5: halfway from stop 1 to stop 2, halves away from zero.
  EXPECT_EQ(velocity_color(79, false, true), lerp_color(Color32::hex(0x12DAAE), Color32::hex(0xF8C222), 0.5f));
  // Checked by channel: (18 + 248) / 2 = 133 = 0x85, (218 + 194) / 2 = 206 = 0xCE, (174 + 34) / 2
  // = 104 = 0x68.
  EXPECT_EQ(velocity_color(79, false, true), Color32::hex(0x85CE68));
}

TEST(ViewColors, LerpClampsAndHandlesAlpha) {
  const Color32 a = Color32::hex(0x102030);
  const Color32 b = Color32::hex(0xF0E0D0);
  EXPECT_EQ(lerp_color(a, b, -3.0f), a);
  EXPECT_EQ(lerp_color(a, b, 7.0f), b);
  // Alpha 1 times 0.4 rounds to 0, and the colour has to vanish with it.
  EXPECT_EQ(lerp_color(Color32::premultiplied(0, 0, 0, 0), Color32::premultiplied(9, 9, 9, 1), 0.4f),
            Color32::transparent());
  const Color32 half = lerp_color(Color32::hex(0xFF0000), Color32::transparent(), 0.5f);
  // Half of 255 is 127.5, which rounds up.
  EXPECT_EQ(half.a, 128);
  EXPECT_EQ(half, Color32::unmultiplied(128, 0, 0, 128));
}

TEST(ValueTexts, TimecodeGainAndHz) {
  struct Row {
    std::uint64_t ms;
    const char* text;
  };
  // Tenths are cut, not rounded: 59999 ms stays 00:59.9. Minutes run on past 59.
  for (const Row& r : {Row{0, "00:00.0"}, Row{61234, "01:01.2"}, Row{59999, "00:59.9"}, Row{60000, "01:00.0"},
                       Row{3600000, "60:00.0"}})
    EXPECT_EQ(format_timecode(r.ms), r.text) << r.ms;
  EXPECT_EQ(format_gain_db(1.0f), "0.0 dB");
  EXPECT_EQ(format_gain_db(2.0f), "+6.0 dB");
  EXPECT_EQ(format_gain_db(0.5f), "-6.0 dB");
  EXPECT_EQ(format_gain_db(0.0005f), "-\u221E dB");
  EXPECT_EQ(format_gain_db(0.0f), "-\u221E dB");
  // This is about -0.009 dB; the sign comes from the value before rounding.
  EXPECT_EQ(format_gain_db(0.999f), "-0.0 dB");
  EXPECT_EQ(format_hz(82.41f), "82.4 Hz");
  // 99.96 is still below 100, so it keeps its decimal even though it rounds to 100.0.
  EXPECT_EQ(format_hz(99.96f), "100.0 Hz");
  EXPECT_EQ(format_hz(100.0f), "100 Hz");
  EXPECT_EQ(format_hz(110.0f), "110 Hz");
}

}  // namespace
}  // namespace mln::app
