// Key templates and key clarity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/log.hpp"
#include "core/tempo/key_templates.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/tests/log_records.hpp"

namespace mln::tempo {
namespace {

using testing::debug;
using testing::lines_of;

// Checks the twelve major and twelve minor key templates, then the clarity score taken from a list
// of key scores. The template test walks both profile sets and compares each rotation with the one
// at index 0, using the helper here to find the first greatest entry. The clarity test feeds
// hand-made score lists through one log capture and compares the records at the end, so the order
// of the cases matters.
std::size_t peak_of(const KeyTemplate& t) {
  return static_cast<std::size_t>(std::max_element(t.begin(), t.end()) - t.begin());
}

TEST(KeyTemplates, RotatedUnitLengthProfiles) {
  for (const bool alternative : {false, true}) {
    SCOPED_TRACE(alternative);
    const KeyTemplates t = key_profile_templates(alternative);
    for (std::size_t k = 0; k < 12; ++k) {
      for (const KeyTemplate* tpl : {&t.major[k], &t.minor[k]}) {
        float sum = 0.0f;
        for (const float v : *tpl) sum += v * v;
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
        EXPECT_EQ((*tpl)[k], (*tpl)[peak_of(*tpl)]);  // the tonic weighs most
        // Every rotation is the same profile.
        for (std::size_t i = 0; i < 12; ++i) {
          // Pitch i of the unrotated profile sits at (i + k) % 12 for tonic k: with k = 9, the
          // entry for i = 7 is found at index 4.
          EXPECT_FLOAT_EQ((*tpl)[(i + k) % 12], (tpl == &t.major[k] ? t.major[0] : t.minor[0])[i]);
        }
      }
    }
  }
  const KeyTemplates kk = key_profile_templates(false);
  // Ratios cancel the scaling to unit length, so the raw profile weights can be checked directly.
  EXPECT_NEAR(kk.major[0][0] / kk.major[0][7], 6.35f / 5.19f, 1e-6f);
  EXPECT_NEAR(kk.minor[0][3] / kk.minor[0][0], 5.38f / 6.33f, 1e-6f);
  const KeyTemplates temperley = key_profile_templates(true);
  EXPECT_NEAR(temperley.major[0][10] / temperley.major[0][0], 1.5f / 5.0f, 1e-6f);
}

// Each score gets the next tonic, counted from 0, so no key occurs twice in a list.
std::vector<KeyScore> scores(std::initializer_list<float> values) {
  std::vector<KeyScore> out;
  std::uint32_t tonic = 0;
  for (const float v : values) out.push_back({MusicalKey::major(tonic++), v});
  return out;
}

TEST(KeyClarity, HowFarTheFirstScoreStandsAboveTheMean) {
  LogCapture capture;
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<KeyScore> in;
    float expected;
  } cases[] = {
      {"one clear winner", scores({0.9f, 0.1f, 0.1f, 0.1f}), 0.75f},
      {"equal", scores({0.4f, 0.4f, 0.4f}), 0.0f},
      {"single", scores({0.9f}), 0.0f},
      {"first below the mean", scores({0.1f, 0.9f, 0.9f}), 0.0f},
      {"not a number", scores({0.9f, nan, 0.1f}), 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(key_clarity(c.in), c.expected, 1e-6f);
  }
  // One record per call, even for a single score or a NaN, so the count is logged before a case is
  // given up as 0.
  EXPECT_EQ(lines_of(capture, log_target::kKeyClarity),
            (std::vector{debug("Computing key clarity from 4 scores"),
                         debug("Computing key clarity from 3 scores"),
                         debug("Computing key clarity from 1 scores"),
                         debug("Computing key clarity from 3 scores"),
                         debug("Computing key clarity from 3 scores")}));
}

}  // namespace
}  // namespace mln::tempo
