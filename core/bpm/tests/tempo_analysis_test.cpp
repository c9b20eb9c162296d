#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/bpm/tempo_analysis.hpp"

namespace mln::bpm {
namespace {

constexpr std::uint32_t kRate = 44100;
constexpr BpmRange kHarmonyRange{70.0f, 180.0f};

tempo::AnalysisResult library_result(float bpm, float confidence, std::vector<float> beats = {},
                                      float stability = 0.7f) {
  tempo::AnalysisResult r;
  r.bpm = bpm;
  r.bpm_confidence = confidence;
  r.grid_stability = stability;
  r.beat_grid.beats = std::move(beats);
  return r;
}

std::vector<float> beats_every(float step_s, float first_s, std::size_t count) {
  std::vector<float> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(first_s + step_s * static_cast<float>(i));
  return out;
}

struct Reading {
  std::string source;
  std::string method;
  float bpm;
  bool selected;
  friend bool operator==(const Reading&, const Reading&) = default;
};

std::vector<Reading> readings(const TempoAnalysis& t) {
  std::vector<Reading> out;
  for (const auto& c : t.candidates) out.push_back({c.source, c.method, c.bpm, c.selected});
  return out;
}

TEST(TempoFromLibraryResult, OnlyTheMetricalChecksInsideTheRangeAreAdded) {
  const auto t = tempo_from_library_result(library_result(60, 0.8f), std::nullopt, 10 * kRate, kRate, 0,
                                           kHarmonyRange);
  EXPECT_EQ(readings(t), (std::vector<Reading>{{"beatlune-dsp", "selected", 60, true},
                                               {"music-core-metrical-check", "double_time", 120, false}}));
  EXPECT_FLOAT_EQ(t.candidates[1].confidence, 0.6f);
  EXPECT_EQ(t.engine, "beatlune-dsp");
  EXPECT_EQ(t.bpm, 60.0f);
  EXPECT_FLOAT_EQ(t.beat_interval_s, 1.0f);
}

TEST(TempoFromLibraryResult, AnEstimateOnDoubleTheLibraryTempoCorrectsIt) {
  for (float library_confidence : {0.5f, 0.8f, std::numeric_limits<float>::quiet_NaN()}) {
    const auto library = library_result(80, library_confidence, beats_every(0.75f, 0.2f, 12));
    const auto t = tempo_from_library_result(library, 161.0f, 10 * kRate, kRate, 0, kHarmonyRange);
    const float expected = std::isnan(library_confidence) ? 0.63f : std::max(0.63f, library_confidence);
    EXPECT_EQ(t.bpm, 161.0f);
    EXPECT_FLOAT_EQ(t.confidence, expected);
    EXPECT_EQ(t.grid_source, kCorrectedGrid);
    EXPECT_EQ(t.grid_note, "corrected");
    ASSERT_FALSE(t.beats.empty());
    EXPECT_EQ(t.beats[0].time_s, 0.0f);
    EXPECT_FLOAT_EQ(t.beats[1].time_s, 60.0f / 161.0f);
    int selected = 0;
    for (const auto& c : t.candidates) selected += c.selected ? 1 : 0;
    EXPECT_EQ(selected, 1);
    const auto& last = t.candidates.back();
    EXPECT_EQ(last.source, "music-core-half-double-correction");
    EXPECT_EQ(last.method, "selected_correction");
    EXPECT_TRUE(last.selected);
    EXPECT_FLOAT_EQ(last.confidence, expected);
  }
}

TEST(TempoFromLibraryResult, CorrectionNeedsTheEstimateWithinTwoAndAHalfBpmAndTheRange) {
  struct Case {
    float library_bpm;
    float estimate;
    float expected_bpm;
  };
  for (auto [library_bpm, estimate, expected_bpm] : {Case{80, 163, 80}, Case{80, 162.5f, 162.5f},
                                                     Case{160, 80.5f, 80.5f}, Case{50, 100, 100},
                                                     Case{100, 200, 100}, Case{120, 121, 120}}) {
    const auto t = tempo_from_library_result(library_result(library_bpm, 0.5f, beats_every(0.5f, 0.5f, 10)),
                                             estimate, 6 * kRate, kRate, 0, kHarmonyRange);
    EXPECT_EQ(t.bpm, expected_bpm) << library_bpm << " " << estimate;
    EXPECT_EQ(t.grid_source == kCorrectedGrid, expected_bpm != library_bpm) << library_bpm << " " << estimate;
  }
  const auto none = tempo_from_library_result(library_result(80, 0.5f), 163.0f, 6 * kRate, kRate, 0, kHarmonyRange);
  EXPECT_EQ(readings(none), (std::vector<Reading>{{"music-core-onset-interval", "onset_peak_interval", 163, false},
                                                  {"music-core-metrical-check", "double_time", 160, false}}));
  EXPECT_FLOAT_EQ(none.candidates[0].confidence, 0.7f);
}

TEST(TempoFromLibraryResult, EveryTempogramCandidateIsKept) {
  // The library's default path reports up to 25.
  auto library = library_result(140, 0.9f);
  std::vector<tempo::TempogramCandidate> tempogram;
  for (int i = 0; i < 25; ++i) {
    tempogram.push_back({60.0f + 5.0f * static_cast<float>(i), i == 0 ? 1.5f : -0.1f, 0, 0, i == 12});
  }
  library.metadata.tempogram_candidates = tempogram;
  const auto t = tempo_from_library_result(library, std::nullopt, 4 * kRate, kRate, 0, kHarmonyRange);
  ASSERT_EQ(t.candidates.size(), 25u + 1u);  // and the half-time check at 70 (double 280 is out)
  for (int i = 0; i < 25; ++i) {
    const auto& c = t.candidates[static_cast<std::size_t>(i)];
    EXPECT_EQ(c.source, "beatlune-dsp-tempogram");
    EXPECT_EQ(c.method, i == 12 ? "selected" : "candidate");
    EXPECT_EQ(c.selected, i == 12);
  }
  EXPECT_EQ(t.candidates[0].confidence, 1.0f);
  EXPECT_EQ(t.candidates[1].confidence, 0.0f);
  EXPECT_EQ(t.candidates[25].method, "half_time");
}

TEST(TempoFromLibraryResult, LibraryBeatsCountFromTheRecordingsStart) {
  // The library's beats start at its trimmed start, 1.25 s in.
  const auto library = library_result(120, 0.9f, beats_every(0.5f, 0.0f, 8), 1.4f);
  const auto t = tempo_from_library_result(library, std::nullopt, 6 * kRate, kRate, 55125, kHarmonyRange);
  EXPECT_EQ(t.grid_source, kSanitizedGrid);
  EXPECT_FALSE(t.grid_changed);
  ASSERT_EQ(t.beats.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(t.beats[i].index, i);
    EXPECT_FLOAT_EQ(t.beats[i].time_s, 1.25f + 0.5f * static_cast<float>(i));
    EXPECT_EQ(t.beats[i].strength, 1.0f);
  }
  EXPECT_FLOAT_EQ(t.first_beat_s, 1.25f);
  EXPECT_FLOAT_EQ(t.grid_confidence, 1.0f);
  EXPECT_TRUE(t.grid_monotonic);
}

TEST(TempoFromLibraryResult, ConfidenceIsReportedWithinZeroToOne) {
  const auto t = tempo_from_library_result(library_result(100, 1.7f), std::nullopt, 4 * kRate, kRate, 0, kHarmonyRange);
  EXPECT_EQ(t.confidence, 1.0f);
  EXPECT_EQ(t.candidates[0].confidence, 1.0f);
}

// Short full-scale bursts every `period_s` seconds.
std::vector<float> clicks(double period_s, double seconds, float level = 0.9f) {
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate), 0.0f);
  for (double t = 0.0; t < seconds; t += period_s) {
    const auto at = static_cast<std::size_t>(t * kRate);
    for (std::size_t i = at; i < std::min(out.size(), at + 441); ++i) out[i] = level;
  }
  return out;
}

TEST(OnsetIntervalEstimate, FindsTheSpacingOfLoudPeaks) {
  for (double bpm : {60.0, 90.0, 120.0, 174.0}) {
    const auto estimate = onset_interval_estimate(clicks(60.0 / bpm, 8.0), kRate);
    ASSERT_TRUE(estimate) << bpm;
    // Peaks land on a 512-sample hop: within one hop of the true spacing.
    const double spacing = 60.0 / bpm;
    EXPECT_NEAR(*estimate, bpm, bpm - 60.0 / (spacing + 512.0 / kRate) + 0.01) << bpm;
  }
}

TEST(OnsetIntervalEstimate, GivesNoneWithoutEnoughEvidence) {
  EXPECT_FALSE(onset_interval_estimate(std::vector<float>(1023, 0.5f), kRate));
  EXPECT_FALSE(onset_interval_estimate(std::vector<float>(1024, 0.5f), kRate));
  EXPECT_FALSE(onset_interval_estimate(clicks(0.5, 8.0), 0));
  // Quiet but not silent: every frame's RMS at most f32 epsilon.
  EXPECT_FALSE(onset_interval_estimate(clicks(0.5, 8.0, 1.19e-7f), kRate));
  // 30 BPM is below 40; three clicks give three peaks at most.
  EXPECT_FALSE(onset_interval_estimate(clicks(2.0, 10.0), kRate));
  EXPECT_FALSE(onset_interval_estimate(clicks(0.5, 1.4), kRate));
}

}  // namespace
}  // namespace mln::bpm
