// Peak, RMS and loudness normalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/tempo/log_targets.hpp"
#include "core/tempo/normalization.hpp"
#include "core/tempo/tests/log_records.hpp"

namespace mln::tempo {
namespace {

// Normalises generated signals in place and compares both the changed samples and the returned
// gain and level figures. The sine made here has a known peak and RMS, so the expected gain can be
// worked out by hand; the other helpers measure the peak afterwards and pick the warnings out of
// the captured log. A capture has to exist before the call whose records are wanted.
std::vector<float> sine(std::size_t n, float amplitude, float hz = 440.0f, float rate = 44100.0f) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    s[i] = amplitude * std::sin(2.0f * std::numbers::pi_v<float> * hz * static_cast<float>(i) / rate);
  }
  return s;
}

// Starts from 0, so an empty signal has peak 0; fmax also passes over NaN samples.
float peak_of(const std::vector<float>& s) {
  float p = 0.0f;
  for (float x : s) p = std::fmax(p, std::fabs(x));
  return p;
}

std::vector<LogLevel> warn_levels(const LogCapture& capture) {
  std::vector<LogLevel> out;
  for (const auto& [level, text] : testing::lines_of(capture, log_target::kNormalization)) {
    if (level == LogLevel::Warn) out.push_back(level);
  }
  return out;
}

TEST(Normalization, PeakLeavesTheHeadroom) {
  std::vector<float> s = sine(44100, 1.0f);
  const auto r = normalize_audio(s, {-14.0f, 1.0f, NormalizationMethod::Peak}, 44100.0f);
  ASSERT_TRUE(r);
  // A headroom of 1 dB means a peak of 10^(-1/20) = 0.891.
  EXPECT_NEAR(peak_of(s), 0.891f, 1e-3f);
  EXPECT_NEAR(r->gain_db, -1.0f, 1e-3f);
  EXPECT_FALSE(r->measured_lufs);
}

TEST(Normalization, NegativeHeadroomNeverRaisesThePeakAboveFullScale) {
  std::vector<float> s = sine(4410, 0.5f);
  // A headroom of -6 dB asks for a peak of about 2.0. From 0.5 that takes 6 dB plus the 6.02 dB up
  // to full scale, but the samples stop at 1.
  const auto r = normalize_peak(s, -6.0f);
  ASSERT_TRUE(r);
  EXPECT_LE(peak_of(s), 1.0f);
  EXPECT_NEAR(peak_of(s), 1.0f, 1e-5f);
  EXPECT_NEAR(r->gain_db, 6.0f + 6.0206f, 1e-3f);  // the unlimited gain is reported
}

TEST(Normalization, RmsAimsAt12DbBelowFullScaleAndLimitsToThePeak) {
  std::vector<float> quiet = sine(44100, 0.01f);
  ASSERT_TRUE(normalize_audio(quiet, {-14.0f, 1.0f, NormalizationMethod::RMS}, 44100.0f));
  float sum = 0.0f;
  for (float x : quiet) sum += x * x;
  // The level reached is -12 dB although the settings carry -14, so that target does not steer the
  // RMS method.
  EXPECT_NEAR(20.0f * std::log10(std::sqrt(sum / static_cast<float>(quiet.size()))), -12.0f, 0.01f);

  std::vector<float> spiky(44100, 0.001f);
  // The spike keeps the RMS near 0.0026, so reaching -12 dB (0.251) would need a gain of about 97
  // and lift 0.5 to almost 49. The limit makes the peak exactly 1, without the 1 dB of headroom.
  spiky[100] = 0.5f;
  LogCapture capture;
  ASSERT_TRUE(normalize_audio(spiky, {-14.0f, 1.0f, NormalizationMethod::RMS}, 44100.0f));
  EXPECT_FLOAT_EQ(peak_of(spiky), 1.0f);
  EXPECT_TRUE(capture.contains(log_target::kNormalization, "RMS normalization would cause clipping"));
}

TEST(Normalization, SilenceWarnsAndStaysUnchanged) {
  for (const NormalizationMethod m : {NormalizationMethod::Peak, NormalizationMethod::RMS}) {
    std::vector<float> zeros(1000, 0.0f);
    LogCapture capture;
    const auto r = normalize_audio(zeros, {-14.0f, 1.0f, m}, 44100.0f);
    ASSERT_TRUE(r);
    // The level of silence is minus infinity, so no finite gain could be derived from it; the gain
    // is reported as 0 dB.
    EXPECT_EQ(r->peak_db, -INFINITY);
    EXPECT_EQ(r->gain_db, 0.0f);
    EXPECT_EQ(warn_levels(capture).size(), 1u);
    EXPECT_EQ(peak_of(zeros), 0.0f);
  }
  std::vector<float> zeros(44100, 0.0f);
  LogCapture capture;
  ASSERT_TRUE(normalize_audio(zeros, {-14.0f, 1.0f, NormalizationMethod::Loudness}, 44100.0f));
  std::vector<std::string> warnings;
  for (const auto& [level, text] : testing::lines_of(capture, log_target::kNormalization)) {
    if (level == LogLevel::Warn) warnings.push_back(text);
  }
  // The three warnings trace the fallback: no block passes the gate, the loudness method hands
  // over to peak normalisation, and that finds silence too. Their order is part of the check.
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "All audio blocks below LUFS gate threshold (-70 LUFS)",
                          "Audio is too quiet for LUFS measurement, using peak normalization fallback",
                          "Audio is silent or extremely quiet, cannot normalize"}));
}

TEST(Normalization, LoudnessMeetsItsTargetOrItsHeadroom) {
  std::vector<float> s = sine(44100 * 2, 0.01f, 3000.0f);
  const auto r = normalize_audio(s, {-14.0f, 1.0f, NormalizationMethod::Loudness}, 44100.0f);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->measured_lufs);
  // The factor 1.0001 leaves room for float rounding at the headroom limit.
  EXPECT_LE(peak_of(s), std::pow(10.0f, -1.0f / 20.0f) * 1.0001f);

  // The peak of 0.001 is about 59 dB below the headroom limit, so the limit does not interfere and
  // the gain is exactly target minus measured loudness.
  std::vector<float> q = sine(44100 * 2, 0.001f, 3000.0f);
  const auto quiet = normalize_audio(q, {-30.0f, 1.0f, NormalizationMethod::Loudness}, 44100.0f);
  ASSERT_TRUE(quiet);
  EXPECT_NEAR(quiet->gain_db, -30.0f - *quiet->measured_lufs, 1e-4f);
}

TEST(Normalization, ErrorsLeaveTheSamplesAlone) {
  std::vector<float> empty;
  EXPECT_EQ(normalize_audio(empty, {}, 44100.0f).error().message(), "Invalid input: Empty audio samples");
  std::vector<float> s = sine(100, 0.3f);
  // The copy is compared only after both failing calls, so neither may have touched the samples.
  const std::vector<float> before = s;
  EXPECT_EQ(normalize_audio(s, {-14.0f, 1.0f, NormalizationMethod::Loudness}, 2.0f).error().message(),
            "Invalid input: Sample rate too low for LUFS calculation");
  EXPECT_EQ(normalize_audio(s, {-14.0f, 1.0f, NormalizationMethod::Loudness}, 0.0f).error().message(),
            "Invalid input: Invalid sample rate");
  EXPECT_EQ(s, before);
}

}  // namespace
}  // namespace mln::tempo
