/*
 * Pins the numerical contract of the STFT code: window shape, single-frame magnitudes, error
 * values and the walk over a whole signal. The early tests use inputs small enough to work out by
 * hand. The later ones treat those pieces as a reference, so that stft_magnitudes and
 * for_each_stft_frame must agree with slice_frames followed by frame_magnitudes. Results are
 * compared exactly where both sides run the same arithmetic on the same samples, and with a
 * tolerance where rounding may differ.
 */
#include "core/fft/stft_spectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace mln::fft {
namespace {

// Unwraps the plan or throws its error text, so a failed plan ends the test with a readable
// message instead of a read of a missing value.
StftPlan plan_of(std::uint64_t n) {
  auto plan = new_stft_plan(n);
  if (!plan) throw std::runtime_error(plan.error().message());
  return *plan;
}

TEST(HannWindow, ShortWindowsHaveTheirExactValues) {
  struct Case {
    std::uint64_t n;
    std::vector<float> want;
  };
  // The values follow 0.5 - 0.5 cos(2 pi i / (n - 1)), the symmetric form that reaches zero at
  // both ends. For n = 4 and i = 1 the cosine is -0.5, which gives 0.75. At n = 1 the divisor
  // would be zero, so that length has its own answer, 1.
  const Case cases[] = {
      {0, {}},
      {1, {1.0f}},
      {2, {0.0f, 0.0f}},
      {4, {0.0f, 0.75f, 0.75f, 0.0f}},
      {5, {0.0f, 0.5f, 1.0f, 0.5f, 0.0f}},
  };
  for (const Case& c : cases) {
    const auto w = hann_window(c.n);
    ASSERT_EQ(w.size(), c.want.size()) << "n = " << c.n;
    for (std::size_t i = 0; i < w.size(); ++i) {
      EXPECT_NEAR(w[i], c.want[i], 1e-7) << "n = " << c.n << " i = " << i;
    }
  }
}

TEST(HannWindow, LongWindowIsZeroAtBothEndsAndSymmetric) {
  const auto w = hann_window(2048);
  EXPECT_EQ(w.front(), 0.0f);
  EXPECT_EQ(w.back(), 0.0f);
  // The mirrored halves take cosines of different angles, which may round differently, hence a
  // tolerance here while the end points must be exactly 0.
  for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], w[w.size() - 1 - i], 1e-6) << i;
}

TEST(ApplyWindow, MultipliesOverTheShorterLength) {
  const std::vector<float> x{1.0f, 2.0f, 3.0f};
  const std::vector<float> w{0.5f, 0.25f};
  // 1 x 0.5 and 2 x 0.25 are exact in binary, so plain equality holds. The third sample has no
  // partner and is dropped, whichever argument is the longer.
  EXPECT_EQ(apply_window(x, w), (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(apply_window(w, x), (std::vector<float>{0.5f, 0.5f}));
}

// The windowed frame is {0, 0.75, 0.75, 0}. Bin 0 is the sum, 1.5; bin 1 adds two values a quarter
// turn apart, giving 0.75 x sqrt(2); in bin 2 they have opposite signs and cancel. A division by
// the length or the window sum would break these numbers.
TEST(FrameMagnitudes, ConstantSignalOfFourGivesUnscaledBinMagnitudes) {
  const StftPlan plan = plan_of(4);
  const std::vector<float> ones(4, 1.0f);
  auto mags = frame_magnitudes(plan, ones, 4);
  ASSERT_TRUE(mags.has_value());
  ASSERT_EQ(mags->size(), 3u);
  EXPECT_NEAR((*mags)[0], 1.5f, 1e-6);
  EXPECT_NEAR((*mags)[1], 0.75 * std::numbers::sqrt2, 1e-6);
  EXPECT_NEAR((*mags)[2], 0.0f, 1e-6);
}

TEST(FrameMagnitudes, BinCountIsHalfTheLengthPlusOneForOddAndEvenLengths) {
  // The division is an integer one: 5 gives 3 bins, 7 gives 4, and a single sample still gives 1.
  for (std::uint64_t n : {1u, 2u, 5u, 7u, 4096u}) {
    const StftPlan plan = plan_of(n);
    auto mags = frame_magnitudes(plan, std::vector<float>(n, 0.25f), n);
    ASSERT_TRUE(mags.has_value());
    EXPECT_EQ(mags->size(), n / 2 + 1) << "n = " << n;
  }
}

// The window belongs to the plan's length, not to the request. At sample 3 an 8-point window is
// about 0.95 while a 4-point one would be 0, so building a window per request would change the
// spectrum.
TEST(FrameMagnitudes, ShorterRequestIsWindowedByTheStartOfTheLongWindowAndZeroExtended) {
  const StftPlan plan = plan_of(8);
  const std::vector<float> frame{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};

  // Request 4 of the 6 samples: samples 0..3 times w8[0..3], then zeros.
  auto got = frame_magnitudes(plan, frame, 4);
  ASSERT_TRUE(got.has_value());
  std::vector<float> padded(8, 0.0f);
  for (int i = 0; i < 4; ++i) padded[i] = frame[i];
  auto want = frame_magnitudes(plan, padded, 8);
  ASSERT_TRUE(want.has_value());
  EXPECT_EQ(*got, *want);

  // A frame shorter than the request is zero-extended the same way.
  auto short_frame = frame_magnitudes(plan, std::span(frame).first(4), 8);
  ASSERT_TRUE(short_frame.has_value());
  EXPECT_EQ(*short_frame, *want);
}

// Squaring 2e38 exceeds the float range, although the magnitude, about 2.83e38, still fits below
// the limit of about 3.4e38. A plain single-precision sqrt(re² + im²) would return infinity.
TEST(MagnitudeSpectrum, HugeComponentsDoNotOverflowOnTheWay) {
  const std::vector<std::complex<float>> bins{{3.0f, 4.0f}, {2e38f, 2e38f}, {-3e38f, 0.0f}, {}};
  const auto mags = magnitude_spectrum(bins);
  EXPECT_EQ(mags[0], 5.0f);
  // Neighbouring floats here are about 2e31 apart, so this tolerance allows roughly five steps.
  EXPECT_NEAR(mags[1], 2e38 * std::numbers::sqrt2, 1e32);
  EXPECT_EQ(mags[2], 3e38f);
  EXPECT_EQ(mags[3], 0.0f);
}

TEST(StftErrors, DisplayTextsAreExact) {
  struct Case {
    StftError error;
    const char* want;
  };
  const Case cases[] = {
      {StftError::zero_frame_size(), "STFT frame size must be nonzero"},
      {StftError::input_limit_exceeds_plan(2048, 1024),
       "STFT input limit 2048 exceeds planned frame size 1024"},
      {StftError::transform("could not plan"), "FFT failed: could not plan"},
  };
  for (const Case& c : cases) EXPECT_EQ(stft_error_display(c.error), c.want);

  EXPECT_EQ(new_stft_plan(0).error(), StftError::zero_frame_size());
  const StftPlan plan = plan_of(1024);
  // The frame holds just 4 samples, so it is the requested length that is checked against the
  // plan, and one above the planned size is already refused.
  EXPECT_EQ(frame_magnitudes(plan, std::vector<float>(4), 1025).error(),
            StftError::input_limit_exceeds_plan(1025, 1024));
}

TEST(StftMagnitudes, FrameSizeAbovePlanFailsBeforeAnyFrameIsCut) {
  const StftPlan plan = plan_of(1024);
  // Long enough to hold several frames of 2048, so a visit count of zero must come from the
  // refusal and not from a signal that is too short.
  const std::vector<float> x(10000, 0.1f);
  int visited = 0;
  auto walk = for_each_stft_frame(plan, x, {.frame_size = 2048, .hop = 512, .sample_rate = 44100},
                                  [&](const StftFrame&) { ++visited; });
  EXPECT_EQ(walk.error(), StftError::input_limit_exceeds_plan(2048, 1024));
  EXPECT_EQ(visited, 0);
  EXPECT_EQ(stft_magnitudes(plan, x, {.frame_size = 2048, .hop = 512, .sample_rate = 44100}).error(),
            StftError::input_limit_exceeds_plan(2048, 1024));
}

TEST(StftMagnitudes, SpectraAreThoseOfTheSlicedFramesInOrder) {
  struct Case {
    std::uint64_t plan_size;
    FrameConfig config;
  };
  // The cases cover overlapping frames, frames laid end to end, and a sample rate of 0, which must
  // still give usable frame times.
  const Case cases[] = {
      {256, {.frame_size = 256, .hop = 100, .sample_rate = 8000}},
      {512, {.frame_size = 300, .hop = 300, .sample_rate = 8000}},  // frames shorter than plan
      {255, {.frame_size = 255, .hop = 64, .sample_rate = 0}},      // odd length
  };
  std::vector<float> x(1234);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.05f * static_cast<float>(i));

  for (const Case& c : cases) {
    const StftPlan plan = plan_of(c.plan_size);
    auto spectra = stft_magnitudes(plan, x, c.config);
    ASSERT_TRUE(spectra.has_value());
    const auto frames = slice_frames(x, c.config);
    ASSERT_EQ(spectra->size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      auto want = frame_magnitudes(plan, frames[i].samples, c.config.frame_size);
      ASSERT_TRUE(want.has_value());
      EXPECT_EQ((*spectra)[i], *want) << "plan " << c.plan_size << " frame " << i;
    }

    std::size_t seen = 0;
    auto walk = for_each_stft_frame(plan, x, c.config, [&](const StftFrame& f) {
      EXPECT_EQ(f.index, seen);
      EXPECT_EQ(f.start_sample, frames[seen].start_sample);
      // Equality fails for NaN, so the frame time must be a comparable value even in the case with
      // rate 0.
      EXPECT_EQ(f.time_s, frames[seen].time_s);
      // The form with four iterators also compares the lengths, so a truncated frame fails too.
      EXPECT_TRUE(std::equal(f.samples.begin(), f.samples.end(), frames[seen].samples.begin(),
                             frames[seen].samples.end()));
      ++seen;
    });
    ASSERT_TRUE(walk.has_value());
    EXPECT_EQ(seen, frames.size());
  }
}

TEST(StftMagnitudes, SineLandsInItsBin) {
  const std::uint64_t n = 1024;
  const StftPlan plan = plan_of(n);
  const float rate = 8000.0f;
  const int bin = 64;  // 500 Hz
  std::vector<float> x(4096);
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The rate cancels out, leaving a period of 1024 / 64 = 16 samples. Each frame therefore holds
    // 64 whole cycles and starts at the same phase, which centres the peak on the bin.
    x[i] = std::sin(2.0 * std::numbers::pi * bin * rate / n * i / rate);
  }
  auto spectra = stft_magnitudes(plan, x, {.frame_size = n, .hop = n, .sample_rate = 8000});
  ASSERT_TRUE(spectra.has_value());
  ASSERT_EQ(spectra->size(), 4u);
  for (const auto& s : *spectra) {
    EXPECT_EQ(std::max_element(s.begin(), s.end()) - s.begin(), bin);
    // A Hann-windowed unit sine peaks at about n / 4.
    EXPECT_NEAR(s[bin], n / 4.0, n * 0.01);
  }
}

// No samples is a success with an empty list, not an error.
TEST(StftMagnitudes, EmptySignalGivesNoSpectra) {
  const StftPlan plan = plan_of(64);
  auto spectra = stft_magnitudes(plan, {}, {.frame_size = 64, .hop = 16, .sample_rate = 100});
  ASSERT_TRUE(spectra.has_value());
  EXPECT_TRUE(spectra->empty());
}

}  // namespace
}  // namespace mln::fft
