#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/bpm/tempo_analysis.hpp"
#include "core/tempo/analyze_audio.hpp"

namespace mln::bpm {
namespace {

constexpr std::uint32_t kRate = 44100;
constexpr BpmRange kHarmonyRange{70.0f, 180.0f};

pcm::AudioBuffer mono(std::vector<float> samples) {
  pcm::AudioBuffer b;
  b.sample_rate = kRate;
  b.samples = std::move(samples);
  return b;
}

// 20 ms decaying 1 kHz clicks every 60 / bpm seconds from `lead_s` on.
std::vector<float> click_track(double bpm, double lead_s, double seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate), 0.0f);
  const double period = 60.0 / bpm;
  for (double t = lead_s; t < seconds; t += period) {
    const auto at = static_cast<std::size_t>(std::llround(t * kRate));
    for (std::size_t i = 0; i < 882 && at + i < out.size(); ++i) {
      const double s = static_cast<double>(i) / kRate;
      out[at + i] = static_cast<float>(0.8 * std::exp(-s * 200.0) * std::sin(2.0 * std::numbers::pi * 1000.0 * s));
    }
  }
  return out;
}

TEST(AnalyzeTempo, EmptyAndSilentRecordingsFail) {
  const auto empty = analyze_tempo(mono({}), kHarmonyRange);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "analysis failed: cannot analyze tempo for empty audio");

  const auto silent = analyze_tempo(mono(std::vector<float>(2 * kRate, 0.0f)), kHarmonyRange);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().message(),
            "analysis failed: beatlune tempo failed: Processing error: Audio is entirely silent after trimming");
}

TEST(AnalyzeTempo, LibraryBeatsLandOnTheClicksAfterASilentIntro) {
  constexpr double kLead = 1.25;
  const auto t = analyze_tempo(mono(click_track(120, kLead, 12.0)), kHarmonyRange);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->engine, "beatlune-dsp");
  // The tempo comes out a little off 120, so the tracker's grid drifts and
  // the grid fitted to the onsets replaces it; either way the beats lie on
  // the clicks' phase, in the silent intro as well.
  ASSERT_TRUE(t->grid_source == kSanitizedGrid || t->grid_source == kFittedGrid) << t->grid_source;
  ASSERT_FALSE(t->beats.empty());
  for (const BeatMark& b : t->beats) {
    // Distance to the nearest click at 1.25 + 0.5 k.
    const double k = std::round((b.time_s - kLead) / 0.5);
    EXPECT_LT(std::abs(b.time_s - (kLead + 0.5 * k)), 0.03) << b.index << " at " << b.time_s;
  }
  EXPECT_LT(t->beats.front().time_s, 0.5f);
  EXPECT_GT(t->beats.back().time_s, 11.5f);
  EXPECT_NEAR(t->bpm, 120.0f, 2.4f);
}

TEST(AnalyzeTempo, KeepsEveryTempogramCandidateTheLibraryReports) {
  // The wrapper asks for 8, but the library's default path reports up to 25;
  // all of them become candidates.
  const auto samples = click_track(100, 0.0, 12.0);
  auto config = tempo::default_analysis_config();
  config.emit_tempogram_candidates = true;
  config.tempogram_max_candidates = 8;
  const auto library = tempo::analyze_audio(samples, kRate, config);
  ASSERT_TRUE(library && library->metadata.tempogram_candidates);
  const std::size_t reported = library->metadata.tempogram_candidates->size();
  EXPECT_GT(reported, 8u);
  EXPECT_LE(reported, 25u);

  const auto t = analyze_tempo(mono(samples), kHarmonyRange);
  ASSERT_TRUE(t);
  const auto from_tempogram = std::count_if(t->candidates.begin(), t->candidates.end(), [](const TempoCandidate& c) {
    return c.source == "beatlune-dsp-tempogram";
  });
  EXPECT_EQ(static_cast<std::size_t>(from_tempogram), reported);
}

TEST(AnalyzeTempo, StereoAndOddSamplesGiveAResultOrAnError) {
  // Non-finite samples must neither crash nor read out of bounds.
  auto samples = click_track(100, 0.0, 6.0);
  samples[1000] = std::numeric_limits<float>::quiet_NaN();
  samples[20000] = std::numeric_limits<float>::infinity();
  samples[40000] = -std::numeric_limits<float>::infinity();
  pcm::AudioBuffer stereo;
  stereo.layout = pcm::ChannelLayout::stereo();
  stereo.sample_rate = kRate;
  for (float s : samples) {
    stereo.samples.push_back(s);
    stereo.samples.push_back(s);
  }
  const auto t = analyze_tempo(stereo, kHarmonyRange);
  if (t) {
    EXPECT_GE(t->confidence, 0.0f);
    EXPECT_LE(t->confidence, 1.0f);
    EXPECT_TRUE(t->grid_monotonic);
  } else {
    EXPECT_FALSE(t.error().message().empty());
  }
}

}  // namespace
}  // namespace mln::bpm
