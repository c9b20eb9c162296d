/*
 * Turns raw studio and strip settings into values within range, and checks what applying them
 * writes into the processing state. Sanitising replaces NaN and clamps the rest; applying
 * sanitises, keeps the result, and works out filter coefficients, gains and compressor parameters
 * from it. Running state such as the compressor's current gain is carried across an apply. Strip
 * frames then read the gains and filter that the last apply left behind. Filters are compared
 * exactly, because the expected ones go through the same double-precision design and narrowing to
 * float.
 */
#include "core/playback/studio_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/fft/biquad.hpp"
#include "tests/support/counting_allocator.hpp"

namespace mln::playback {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(StudioSettings, AllNanGivesTheDefaultsWithMonoBassOff) {
  // The list fills the fields in declaration order: thirteen floats, then flag, enabled and
  // compressor_enabled. Those last three must come through unchanged.
  StudioSettings raw{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, 7, 1, 1};
  const StudioSettings s = sanitise_studio_settings(raw);
  StudioSettings want;
  want.flag = 7;
  want.enabled = 1;
  want.compressor_enabled = 1;
  EXPECT_EQ(s, want);
  // The comparison above would pass with any default, so this pins the default itself to 0, which
  // means off.
  EXPECT_EQ(s.mono_below_hz, 0.0f);
}

TEST(StudioSettings, RangesAndTheMonoBassRule) {
  struct Case {
    float mono_in;
    float mono_out;
  };
  // Up to 20 Hz the feature is off (0). Anything above that is raised to at least 60 and capped at
  // 220, so 20.5 jumps to 60. Infinity counts as unusable and gives 0, not the cap.
  const Case cases[] = {{40.0f, 60.0f}, {20.0f, 0.0f}, {20.5f, 60.0f}, {500.0f, 220.0f},
                        {-5.0f, 0.0f},  {150.0f, 150.0f}, {std::numeric_limits<float>::infinity(), 0.0f}};
  for (const Case& c : cases) {
    StudioSettings raw;
    raw.mono_below_hz = c.mono_in;
    EXPECT_EQ(sanitise_studio_settings(raw).mono_below_hz, c.mono_out) << c.mono_in;
  }
  StudioSettings loud{1, 1, 1, 9, 5, 9, 2, 3, 100, 0, 10, 10, 1, 0, 0, 0};
  const StudioSettings s = sanitise_studio_settings(loud);
  EXPECT_EQ(s.mid_gain, 4.0f);
  EXPECT_EQ(s.low_shelf_gain, 6.0f);
  EXPECT_EQ(s.high_shelf_gain, 6.0f);
  EXPECT_EQ(s.reverb_mix, 0.6f);
  EXPECT_EQ(s.reverb_decay, 0.92f);
  EXPECT_EQ(s.reverb_damping, 0.95f);
  EXPECT_EQ(s.stereo_width, 1.6f);
  EXPECT_EQ(s.compressor_threshold, -4.0f);
  EXPECT_EQ(s.compressor_ratio, 6.0f);
  EXPECT_EQ(s.compressor_makeup, 6.0f);
  EXPECT_EQ(s.output_ceiling, 0.99f);
}

TEST(StudioSettings, ShelfFrequencyIsKeptBelowTheRateLimit) {
  EXPECT_EQ(clamp_studio_frequency(9500.0f, 44100.0f), 9500.0f);
  // The limit scales with the rate: 3520 is 0.44 x 8000, under the half rate of 4000, while 9500
  // would lie beyond it.
  EXPECT_EQ(clamp_studio_frequency(9500.0f, 8000.0f), 3520.0f);
  EXPECT_EQ(clamp_studio_frequency(5.0f, 48000.0f), 20.0f);

  StudioState low = new_studio_state(8000.0f);
  StudioSettings s;
  s.high_shelf_gain = 3.0f;
  apply_studio_settings(low, s);
  EXPECT_EQ(low.high_shelf, fx::narrow_biquad(fft::design_high_shelf(3520.0, 3.0, 8000.0, 0.707)));
}

TEST(StudioSettings, ApplyWritesFiltersReverbAndCompressorButKeepsTheCompressorGain) {
  StudioState state = new_studio_state(48000.0f);
  // A gain reduction already in progress. If applying settings reset it, the level would jump on
  // every change made during playback.
  state.compressor.gain_db = -4.0f;
  const fx::FloatBiquadCoefficients side_before = state.side_high_pass;
  StudioSettings s;
  s.low_shelf_gain = -3.0f;
  s.mid_gain = 2.0f;
  s.reverb_decay = 0.8f;
  s.reverb_damping = 0.2f;
  s.compressor_threshold = -20.0f;
  s.compressor_ratio = 3.0f;
  apply_studio_settings(state, s);
  EXPECT_EQ(state.low_shelf, fx::narrow_biquad(fft::design_low_shelf(85.0, -3.0, 48000.0, 0.707)));
  EXPECT_EQ(state.mid_peak, fx::narrow_biquad(fft::design_peaking_eq(320.0, 2.0, 48000.0, 0.95)));
  EXPECT_EQ(state.side_high_pass, side_before);  // mono bass off: left alone
  EXPECT_EQ(state.reverb.decay, 0.8f);
  EXPECT_EQ(state.reverb.damping, 0.2f);
  // The test sets just the -20 and the 3; the other four numbers are what applying gives with the
  // remaining settings at their defaults.
  EXPECT_EQ(state.compressor.parameters, (fx::CompressorParameters{-20.0f, 3.0f, 14.0f, 110.0f, 5.0f, 1.2f}));
  EXPECT_EQ(state.compressor.gain_db, -4.0f);
  // The state keeps the sanitised copy, not the raw input.
  EXPECT_EQ(state.settings, sanitise_studio_settings(s));

  s.mono_below_hz = 120.0f;
  apply_studio_settings(state, s);
  EXPECT_EQ(state.side_high_pass, fx::narrow_biquad(fft::design_high_pass(120.0, 48000.0, 0.707)));
}

TEST(StripSettings, SanitisingAndTheLowCutThatIgnoresTinyMoves) {
  EXPECT_EQ(sanitise_strip_settings({kNaN, kNaN, kNaN}), (StripSettings{0, 0, 0}));
  // Pan is held to -1..1 and send to 0..1, while a low cut under 20 Hz becomes 0, which is off,
  // instead of being raised to 20.
  EXPECT_EQ(sanitise_strip_settings({-3.0f, 19.9f, 2.0f}), (StripSettings{-1, 0, 1}));
  EXPECT_EQ(sanitise_strip_settings({0.0f, 300.0f, -1.0f}).low_cut_hz, 260.0f);

  MixStrip strip = new_mix_strip(48000.0f);
  apply_strip_settings(strip, {0.0f, 19.9f, 0.0f});
  EXPECT_EQ(strip.low_cut_hz, 0.0f);
  EXPECT_EQ(strip.cutoff_in_use, 0.0f);
  apply_strip_settings(strip, {0.0f, 100.0f, 0.0f});
  const fx::FloatBiquadCoefficients at_100 = strip.high_pass;
  EXPECT_EQ(at_100, fx::narrow_biquad(fft::design_high_pass(100.0, 48000.0, 0.707)));
  // A move of 0.2 Hz is stored in low_cut_hz but does not redesign the filter, so cutoff_in_use
  // stays at the 100 Hz the coefficients were made for. The two fields may therefore differ.
  apply_strip_settings(strip, {0.0f, 100.2f, 0.0f});
  EXPECT_EQ(strip.high_pass, at_100);
  EXPECT_EQ(strip.cutoff_in_use, 100.0f);
  EXPECT_EQ(strip.low_cut_hz, 100.2f);
  apply_strip_settings(strip, {0.0f, 300.0f, 0.0f});
  EXPECT_EQ(strip.cutoff_in_use, 260.0f);
}

TEST(StripSettings, PanLawCapsTheLouderSide) {
  struct Case {
    float pan;
    float left;
    float right;
  };
  // The numbers fit an equal-power law scaled to 1 at the centre and capped at 1.18. At pan 0.5
  // the left is 1.414 x cos(67.5 degrees) = 0.541; the right would be 1.307 and is capped.
  const Case cases[] = {{0.0f, 1.0f, 1.0f}, {0.5f, 0.541f, 1.18f}, {-1.0f, 1.18f, 0.0f}, {1.0f, 0.0f, 1.18f}};
  for (const Case& c : cases) {
    MixStrip strip = new_mix_strip(48000.0f);
    apply_strip_settings(strip, {c.pan, 0.0f, 0.0f});
    EXPECT_NEAR(strip.left_gain, c.left, 1e-3f) << c.pan;
    EXPECT_NEAR(strip.right_gain, c.right, 1e-3f) << c.pan;
  }
}

TEST(StripSettings, FrameRunsLowCutGainsMetersAndSend) {
  MixStrip strip = new_mix_strip(48000.0f);
  apply_strip_settings(strip, {0.5f, 0.0f, 0.25f});
  const StripOutput out = process_mix_strip(strip, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(out.mix.left, 0.5f * strip.left_gain);
  EXPECT_FLOAT_EQ(out.mix.right, 0.5f * 1.18f);
  // The send is taken after the pan gain: 0.5 x 1.18 x 0.25 on the right.
  EXPECT_FLOAT_EQ(out.send.right, out.mix.right * 0.25f);
  EXPECT_FLOAT_EQ(strip.peak_right, 0.59f);
  // The mean square starts at 0 on a new strip, so the first frame contributes just its (1 -
  // coefficient) share.
  EXPECT_FLOAT_EQ(strip.mean_square_right, 0.59f * 0.59f * (1.0f - strip.meter_coefficient));

  // With the low cut on, a constant input dies away; a NaN clears the filter.
  apply_strip_settings(strip, {0.0f, 200.0f, 0.0f});
  float last = 1.0f;
  for (int i = 0; i < 48000; ++i) last = process_mix_strip(strip, 0.5f, 0.5f).mix.left;
  EXPECT_NEAR(last, 0.0f, 1e-4f);
  // The filter feeds its state back into later frames, so a NaN left there would spoil everything
  // after it. The frame gives 0 and the state starts afresh.
  EXPECT_EQ(process_mix_strip(strip, kNaN, 0.5f).mix.left, 0.0f);
  EXPECT_EQ(strip.left_state, fx::FloatBiquadState{});
}

TEST(StudioSettings, ApplyingAndStripFramesNeverAllocate) {
  StudioState state = new_studio_state(48000.0f);
  MixStrip strip = new_mix_strip(48000.0f);
  // Created after the state and the strip, so that building them is not counted.
  test::AllocationCounter counter;
  StudioSettings s;
  // Mono bass here and the low cut below are both on, so the counted stretch includes designing
  // those filters.
  s.mono_below_hz = 90.0f;
  apply_studio_settings(state, s);
  apply_strip_settings(strip, {0.3f, 80.0f, 0.5f});
  for (int i = 0; i < 4800; ++i) process_mix_strip(strip, 0.4f * std::sin(0.02f * i), 0.1f);
  EXPECT_EQ(counter.allocations(), 0u);
  EXPECT_EQ(counter.frees(), 0u);
}

}  // namespace
}  // namespace mln::playback
