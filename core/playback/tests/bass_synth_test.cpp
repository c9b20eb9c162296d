/*
 * Checks the synthesized bass notes by their buffer length, level, input clamping and pitch, with
 * no output device involved.
 */
#include "core/playback/bass_synth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace mln::playback {
namespace {

struct LengthCase {
  std::uint8_t technique;
  std::uint64_t duration_ms;
  std::uint32_t rate;
  std::size_t frames;
  std::uint32_t out_rate;
};

TEST(BassSynth, LengthsAndRateFloor) {
  const LengthCase cases[] = {
      {0, 50, 44100, 11466, 44100},     // body 120 + tail 140 ms
      {0, 9000, 44100, 358974, 44100},  // body 8000 + tail 140 ms
      {1, 10, 44100, 4190, 44100},      // ghost: body 65 + tail 30 ms; 4189.5 rounds up
      {1, 500, 48000, 8160, 48000},     // ghost: body 140 + tail 30 ms
      {5, 520, 0, 5280, 8000},          // rate 0 renders at 8000 Hz
      {2, 520, 4000, 5280, 8000},
  };
  // The last two rows share one length: 520 ms of body plus a 140 ms tail is 660 ms, or 5280
  // frames at the 8000 Hz floor.
  for (const auto& c : cases) {
    const auto b = synthesize_bass_note(40, 100, c.technique, c.duration_ms, c.rate);
    EXPECT_EQ(b.samples.size(), c.frames) << int(c.technique) << " " << c.duration_ms;
    EXPECT_EQ(b.sample_rate, c.out_rate);
    EXPECT_TRUE(b.layout.is_mono());
    EXPECT_FALSE(b.planar);
  }
}

TEST(BassSynth, SamplesStayWithinTheLimitAndStartAtTheOnset) {
  for (std::uint8_t technique = 0; technique <= 6; ++technique) {
    const auto b = synthesize_bass_note(28 + technique * 7, 127, technique, 400, 44100);
    float peak = 0.0f;
    for (float s : b.samples) {
      ASSERT_TRUE(std::isfinite(s));
      peak = std::max(peak, std::abs(s));
    }
    EXPECT_LE(peak, 0.96f);
    // The lower bound keeps a silent buffer from passing the limit check above.
    EXPECT_GT(peak, 0.1f) << int(technique);
    EXPECT_LT(std::abs(b.samples[0]), 0.01f);  // the attack starts from silence
  }
}

TEST(BassSynth, PitchAndVelocityClamps) {
  // Comparing whole sample vectors also requires the synthesis to be repeatable: equal inputs must
  // give identical samples. Velocity 0 is rendered as 20.
  EXPECT_EQ(synthesize_bass_note(-5, 90, 0, 200, 22050).samples,
            synthesize_bass_note(0, 90, 0, 200, 22050).samples);
  EXPECT_EQ(synthesize_bass_note(200, 90, 0, 200, 22050).samples,
            synthesize_bass_note(127, 90, 0, 200, 22050).samples);
  EXPECT_EQ(synthesize_bass_note(40, 0, 0, 200, 22050).samples,
            synthesize_bass_note(40, 20, 0, 200, 22050).samples);
}

// The pitch shows in the zero crossings of the steady part: A1 (55 Hz).
TEST(BassSynth, SoundsAtThePitch) {
  const auto b = synthesize_bass_note(33, 100, 0, 2000, 44100);
  int crossings = 0;
  // The window runs from 0.5 s to 1.5 s of a 2 s note. It is one second long, so the number of
  // upward crossings reads directly as the frequency in Hz.
  for (std::size_t i = 44100 / 2 + 1; i < 44100 * 3 / 2; ++i) {
    if (b.samples[i - 1] < 0.0f && b.samples[i] >= 0.0f) ++crossings;
  }
  EXPECT_NEAR(crossings, 55, 2);
}

}  // namespace
}  // namespace mln::playback
