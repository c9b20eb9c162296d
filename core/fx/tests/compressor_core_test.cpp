/*
 * Checks the compressor core: how its parameters are sanitised, how times become per-sample
 * coefficients, the gain the knee asks for at a given level, and how hold, reduction limit and
 * release shape the gain over time. The later tests overwrite fields of a built core to isolate
 * one stage.
 */
#include "core/fx/compressor_core.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mln::fx {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(CompressorCore, ParametersTakeDefaultsWhenNotFiniteAndAreClamped) {
  const CompressorParameters d;
  EXPECT_EQ(sanitise_compressor_parameters({kNaN, kInf, -kInf, kNaN, kNaN, kNaN}), d);
  // The values run in the order threshold, ratio, attack, release, knee and make-up; each lies at
  // or beyond one end of its range, so the result shows the limits.
  const CompressorParameters low = sanitise_compressor_parameters({-500, 0, 0, 0, -1, -100});
  EXPECT_EQ(low, (CompressorParameters{-120, 1, 0.01f, 1, 0, -24}));
  const CompressorParameters high = sanitise_compressor_parameters({3, 500, 5000, 9000, 60, 100});
  EXPECT_EQ(high, (CompressorParameters{0, 100, 1000, 5000, 48, 48}));
}

TEST(CompressorCore, CoefficientsFollowTheTimeConstantsAtTheFlooredRate) {
  const CompressorCore core = new_compressor_core({-18, 4, 10, 120, 6, 6}, 48000.0f);
  EXPECT_FLOAT_EQ(core.attack_coefficient, 1.0f - std::exp(-1.0f / (0.010f * 48000.0f)));
  EXPECT_FLOAT_EQ(core.release_coefficient, 1.0f - std::exp(-1.0f / (0.120f * 48000.0f)));
  // The slow release takes four times the release time, here 480 ms for 120 ms.
  EXPECT_FLOAT_EQ(core.slow_release_coefficient, 1.0f - std::exp(-1.0f / (0.480f * 48000.0f)));
  EXPECT_FLOAT_EQ(core.envelope_coefficient, 1.0f - std::exp(-1.0f / (0.12f * 48000.0f)));
  EXPECT_NEAR(core.makeup_linear, 1.9953f, 1e-4f);
  EXPECT_EQ(new_compressor_core({}, 200.0f).sample_rate, 1000.0f);
  EXPECT_EQ(new_compressor_core({}, kNaN).sample_rate, 1000.0f);
}

TEST(CompressorCore, GainComputerFollowsTheKnee) {
  // Instant attack so one frame shows the target itself.
  struct Case {
    const char* name;
    float level_db;
    float knee_db;
    float target_db;
  };
  // The slope in dB per dB over the threshold, -0.75 at ratio 4. At the threshold a 6 dB knee
  // gives 3 squared over 12, or 0.75 dB, times the slope: -0.5625 dB.
  constexpr float s = 1.0f / 4.0f - 1.0f;
  const Case cases[] = {
      {"at_threshold_in_knee", -18.0f, 6.0f, s * 9.0f / 12.0f},
      {"below_knee", -22.0f, 6.0f, 0.0f},
      {"above_knee", -6.0f, 6.0f, s * 12.0f},
      {"hard_knee_at_threshold", -18.0f, 0.0f, 0.0f},
      {"hard_knee_above", -12.0f, 0.0f, s * 6.0f},
  };
  for (const Case& c : cases) {
    CompressorCore core = new_compressor_core({-18, 4, 0.01f, 120, c.knee_db, 0}, 48000.0f);
    core.attack_coefficient = 1.0f;
    const float level = std::pow(10.0f, c.level_db / 20.0f);
    // The second channel is inverted and half as loud, so the expected gain holds if the louder
    // channel sets the level.
    const float g = compress_frame(core, level, -0.5f * level);
    EXPECT_NEAR(core.gain_db, c.target_db, 1e-4f) << c.name;
    EXPECT_NEAR(g, std::pow(10.0f, c.target_db / 20.0f), 1e-5f) << c.name;
  }
}

TEST(CompressorCore, HoldLimitAndReleaseShapeTheGlide) {
  CompressorCore core = new_compressor_core({-20, 4, 1, 100, 0, 0}, 48000.0f);
  core.hold_length = 3;
  core.max_reduction_db = 6.0f;
  for (int i = 0; i < 48000; ++i) compress_frame(core, 1.0f, 1.0f);  // target -15, limited to -6
  EXPECT_NEAR(core.gain_db, -6.0f, 1e-3f);
  const float held = core.gain_db;
  // Three silent frames use up the hold without any change in gain. The fourth takes the first
  // release step towards 0 dB.
  for (int i = 0; i < 3; ++i) {
    compress_frame(core, 0.0f, 0.0f);
    EXPECT_EQ(core.gain_db, held);
  }
  compress_frame(core, 0.0f, 0.0f);
  EXPECT_NEAR(core.gain_db, held * (1.0f - core.release_coefficient), 1e-6f);
}

}  // namespace
}  // namespace mln::fx
