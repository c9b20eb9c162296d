// Confidence scores of a finished analysis.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/base/float_text.hpp"
#include "core/tempo/confidence.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/tests/log_records.hpp"

namespace mln::tempo {
namespace {

using testing::debug;
using testing::lines_of;
using Flags = std::vector<AnalysisFlag>;

// The five floats are positional and easy to swap: tempo, its confidence, key confidence, key
// clarity, grid stability.
AnalysisResult result(float bpm, float bpm_conf, float key_conf, float clarity, float grid,
                      std::vector<std::string> warnings = {}) {
  AnalysisResult r;
  r.bpm = bpm;
  r.bpm_confidence = bpm_conf;
  r.key_confidence = key_conf;
  r.key_clarity = clarity;
  r.grid_stability = grid;
  r.metadata.warnings = std::move(warnings);
  return r;
}

TEST(ConfidenceScores, CombineTheStagesAndFlagTheWeakOnes) {
  // With only a tempo or only a key, the overall score is 0.6 of that confidence and the grid does
  // not count: 0.6 * 0.8 = 0.48. With both, the numbers fit weights of 0.4, 0.3 and 0.3: 0.36 +
  // 0.15 + 0.3 = 0.81, after the grid's 1.5 is limited to 1. A BPM warning scales 0.9 by 0.7 to
  // 0.63, and a clarity of 0.1 scales the key's 0.9 by 0.6 to 0.54.
  const struct {
    const char* name;
    AnalysisResult in;
    float bpm, key, grid, overall;
    Flags flags;
  } cases[] = {
      {"no tempo", result(0.0f, 0.9f, 0.8f, 0.6f, 1.0f), 0.0f, 0.8f, 1.0f, 0.48f,
       {AnalysisFlag::LowTempoConfidence}},
      {"BPM warning", result(120.0f, 0.9f, 0.0f, 0.0f, 0.2f, {"BPM detection failed: x"}), 0.63f,
       0.0f, 0.2f, 0.378f,
       {AnalysisFlag::WeakTonality, AnalysisFlag::UnstableBeatGrid}},
      {"low clarity", result(0.0f, 0.0f, 0.9f, 0.1f, 0.5f), 0.0f, 0.54f, 0.5f, 0.324f,
       {AnalysisFlag::LowTempoConfidence}},
      {"key warning", result(0.0f, 0.0f, 1.0f, 0.3f, 0.5f, {"Low key clarity: 0"}), 0.0f, 0.595f,
       0.5f, 0.357f, {AnalysisFlag::LowTempoConfidence}},
      {"all present", result(120.0f, 0.9f, 0.5f, 0.7f, 1.5f), 0.9f, 0.5f, 1.0f, 0.81f, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ConfidenceScores s = compute_confidence_scores(c.in);
    EXPECT_NEAR(s.bpm_confidence, c.bpm, 1e-6f);
    EXPECT_NEAR(s.key_confidence, c.key, 1e-6f);
    EXPECT_NEAR(s.grid_stability, c.grid, 1e-6f);
    EXPECT_NEAR(s.overall, c.overall, 1e-6f);
    EXPECT_EQ(s.flags, c.flags);
  }
}

TEST(ConfidenceScores, KeepTheResultsFlagsFirstAndLog) {
  AnalysisResult r = result(120.0f, 0.5f, 0.5f, 0.7f, 1.0f);
  r.metadata.flags = {AnalysisFlag::WeakTonality};
  LogCapture capture;
  const ConfidenceScores s = compute_confidence_scores(r);
  // The scores themselves raise no flag here, so the one flag must have been carried over from the
  // metadata.
  EXPECT_EQ(s.flags, Flags{AnalysisFlag::WeakTonality});
  // 0.4 * 0.5 + 0.3 * 0.5 + 0.3 * 1 = 0.65.
  EXPECT_NEAR(s.overall, 0.65f, 1e-6f);
  EXPECT_EQ(lines_of(capture, log_target::kConfidence),
            (std::vector{debug("Computing confidence scores for analysis result"),
                         debug("Confidence scores: BPM=0.5, Key=0.5, Grid=1, Overall=" +
                               plain_text(s.overall))}));
}

TEST(ConfidenceScores, NanConfidencesCountAsZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The tempo is a valid 120, so the zero BPM confidence is due to the NaN and not to a missing
  // tempo. NaN compares false with everything, so a limit to 0..1 has to handle it on purpose.
  const ConfidenceScores s = compute_confidence_scores(result(120.0f, nan, nan, nan, nan));
  EXPECT_EQ(s.bpm_confidence, 0.0f);
  EXPECT_EQ(s.key_confidence, 0.0f);
  EXPECT_EQ(s.grid_stability, 0.0f);
  EXPECT_EQ(s.overall, 0.0f);
}

}  // namespace
}  // namespace mln::tempo
