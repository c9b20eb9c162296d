// Silence trimming: which silences are recorded and which are cut.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/tempo/log_targets.hpp"
#include "core/tempo/silence_trim.hpp"
#include "core/tempo/tests/log_records.hpp"

namespace mln::tempo {
namespace {

using testing::debug;
using testing::lines_of;
using testing::warn;

constexpr std::uint32_t kRate = 44100;
// 500 ms are 22050 samples at this rate, or 21.5 hops of 1024, so a silence in the middle needs 22
// silent frames to count.
const SilenceTrimParams kParams{.frame_size = 2048, .threshold_db = -40.0f, .min_duration_ms = 500};

// Appends `seconds` of a 220 Hz tone at half scale, or of silence.
void append(std::vector<float>& s, double seconds, bool tone) {
  // Adding 0.5 rounds to the nearest sample, so a product that lands just under a whole number
  // does not lose one.
  const auto n = static_cast<std::size_t>(seconds * kRate + 0.5);
  for (std::size_t i = 0; i < n; ++i) {
    // The phase starts at 0 in each call. The 220.0 keeps the arithmetic in double, so i / kRate
    // is not cut to an integer.
    s.push_back(tone ? 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * i / kRate)) : 0.0f);
  }
}

TEST(SilenceTrim, ALeadingSilenceIsCutWhileAShortTailStays) {
  std::vector<float> s;
  append(s, 0.3, false);  // 13230 samples: frames 0..10 are wholly silent
  append(s, 2.0, true);
  append(s, 0.3, false);  // under 22 frames of hop 1024
  LogCapture capture;
  const auto r = trim_silence(s, kRate, kParams);
  ASSERT_TRUE(r);
  // Frame 10 ends at sample 12288, still in silence, while frame 11 starts at 11264 and reaches 82
  // samples into the tone. The region ends where that first loud frame starts. It lasts about 255
  // ms, so the minimum duration does not protect a leading silence.
  EXPECT_EQ(r->regions, (std::vector<SilenceRegion>{{0, 11264}}));
  ASSERT_EQ(r->samples.size(), s.size() - 11264);
  // The cut falls on a frame start, not on the tone, so 1966 silent samples remain in front of it.
  EXPECT_EQ(r->samples.front(), s[11264]);
  EXPECT_EQ(r->samples.back(), 0.0f);  // the tail is kept
  EXPECT_EQ(lines_of(capture, log_target::kSilence),
            (std::vector{
                debug("Detecting silence: 114660 samples at 44100 Hz, threshold=-40 dB, "
                      "min_duration=500 ms"),
                debug("Silence detection: trimmed from 114660 to 103396 samples, found 1 silence "
                      "regions"),
            }));
}

TEST(SilenceTrim, InnerGapsCountOnlyFromTheMinimumOnAndAreNeverCut) {
  std::vector<float> short_gap;
  append(short_gap, 1.0, true);
  append(short_gap, 0.2, false);
  append(short_gap, 1.0, true);
  const auto a = trim_silence(short_gap, kRate, kParams);
  ASSERT_TRUE(a);
  // The gap of 0.2 s is 8820 samples, below the minimum of 22050, so it is not even recorded.
  EXPECT_TRUE(a->regions.empty());
  EXPECT_EQ(a->samples, short_gap);

  std::vector<float> long_gap;
  append(long_gap, 1.0, true);
  append(long_gap, 1.0, false);
  append(long_gap, 1.0, true);
  const auto b = trim_silence(long_gap, kRate, kParams);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->regions.size(), 1u);
  // Frames that straddle an edge contain tone and count as loud, so the region lies strictly
  // inside the true gap of 44100 to 88200.
  EXPECT_GT(b->regions[0].start, 44100u);
  EXPECT_LT(b->regions[0].end, 88200u);
  EXPECT_EQ(b->samples, long_gap);
}

TEST(SilenceTrim, AnEntirelySilentSignalLeavesNothingAndOneRegion) {
  const std::vector<float> zeros(50000, 0.0f);
  const auto r = trim_silence(zeros, kRate, kParams);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->samples.empty());
  // The region ends at the signal length, although 50000 is not a multiple of the hop.
  EXPECT_EQ(r->regions, (std::vector<SilenceRegion>{{0, 50000}}));
}

TEST(SilenceTrim, ASignalShorterThanAFrameIsOneFrameWithAWarning) {
  std::vector<float> s;
  append(s, 1000.0 / kRate, true);
  ASSERT_EQ(s.size(), 1000u);
  LogCapture capture;
  const auto r = trim_silence(s, kRate, kParams);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->samples, s);
  EXPECT_TRUE(r->regions.empty());
  const auto lines = lines_of(capture, log_target::kSilence);
  // The warning comes before the two lines that a normal run logs, so it stands at index 0.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            warn("Frame size (2048) larger than audio length (1000), treating as single frame"));
}

TEST(SilenceTrim, RefusesAZeroRateOrFrameButNotAnEmptySignal) {
  const std::vector<float> s(100, 0.1f);
  EXPECT_EQ(trim_silence(s, 0, kParams).error(),
            (DspError{DspErrorKind::InvalidInput, "Sample rate must be > 0"}));
  // The fields not named in this initializer keep the defaults of SilenceTrimParams.
  EXPECT_EQ(trim_silence(s, kRate, {.frame_size = 0}).error(),
            (DspError{DspErrorKind::InvalidInput, "Frame size must be > 0"}));
  // A rate of 0 is accepted here, so the test for an empty signal must come before the argument
  // checks.
  const auto empty = trim_silence({}, 0, kParams);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->samples.empty() && empty->regions.empty());
}

TEST(SilenceTrim, AFrameOfOneSampleCountsAsTwo) {
  const std::vector<float> s = {0.0f, 0.0f, 1.0f, 1.0f, 0.5f};
  // The hop is half a frame, and half of 1 in whole numbers is 0, which could not move forward.
  // Counted as 2, the frame has a hop of 1.
  const SilenceTrimParams one{.frame_size = 1, .threshold_db = -40.0f, .min_duration_ms = 0};
  SilenceTrimParams two = one;
  two.frame_size = 2;
  const auto a = trim_silence(s, 10, one);
  const auto b = trim_silence(s, 10, two);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->regions, b->regions);
  EXPECT_EQ(a->samples, b->samples);
  // Frame 0 holds samples 0 and 1 and is silent, while frame 1 holds samples 1 and 2 and is loud.
  // The region therefore ends at 1, although sample 1 is itself silent.
  EXPECT_EQ(a->regions, (std::vector<SilenceRegion>{{0, 1}}));
}

}  // namespace
}  // namespace mln::tempo
