/*
 * Checks how a 12-bin pitch profile becomes key candidates. key_windows cuts the duration into
 * half-overlapping windows, key_score rates a profile against one tonic and mode, and
 * window_key_candidates builds on such scores to give a window's confidences, scaled by its
 * strength. The shared profiles are an even C-E-G triad and all zeros.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/tonality/key_scores.hpp"

namespace mln::tonality {
namespace {

constexpr std::array<float, 12> kCeg{1 / 3.0f, 0, 0, 0, 1 / 3.0f, 0, 0, 1 / 3.0f, 0, 0, 0, 0};
constexpr std::array<float, 12> kZero{};

TEST(KeyWindows, OverlapHalfAWindowAndEndAtTheDuration) {
  const KeyTrackingConfig config;
  EXPECT_EQ(key_windows(config, 3.0f), (std::vector<KeyWindow>{{0, 3}}));
  EXPECT_EQ(key_windows(config, 10.0f),
            (std::vector<KeyWindow>{{0, 4}, {2, 6}, {4, 8}, {6, 10}, {8, 10}}));
  // The first value asks for 20 s but yields 12 s windows, 6 s apart. Below, 1 s is raised to 4 s.
  const auto wide = key_windows({20.0f, 0.005f, 0.1f}, 30.0f);
  ASSERT_EQ(wide.size(), 5u);
  EXPECT_EQ(wide[0], (KeyWindow{0, 12}));
  EXPECT_EQ(wide[1], (KeyWindow{6, 18}));
  EXPECT_EQ(key_windows({1.0f, 0.005f, 0.1f}, 6.0f), (std::vector<KeyWindow>{{0, 4}, {2, 6}, {4, 6}}));
  for (float d : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 0.0f, -1.0f}) {
    EXPECT_TRUE(key_windows(config, d).empty()) << d;
  }
}

TEST(KeyScore, CombinesWeightedDegreesAndProfileCorrelation) {
  const auto c = key_score(kCeg, 0, KeyMode::Major);
  // Removing the profile part leaves the weighted degrees: 0.65 x 2.85 / 3 = 0.6175.
  EXPECT_NEAR(c.score - c.profile_part, 0.65f * (1 + 0.9f + 0.95f) / 3, 1e-6);
  EXPECT_GT(c.profile_part, 0.0f);
  EXPECT_EQ(key_score(kCeg, 0, KeyMode::NoKey).score, 0.0f);
  // Exact zeros also rule out a NaN, which a correlation over a profile without variance could
  // produce.
  for (std::uint8_t t = 0; t < 12; ++t) {
    EXPECT_EQ(key_score(kZero, t, KeyMode::Major).score, 0.0f);
    EXPECT_EQ(key_score(kZero, t, KeyMode::Minor).profile_part, 0.0f);
  }
}

TEST(WindowKeyCandidates, WeakOrQuietWindowHasNoKeyAlone) {
  const KeyTrackingConfig config;
  // Each pair has one value too low; the other alone would not silence the window.
  for (auto [strength, energy] : {std::pair{0.02f, 1.0f}, std::pair{0.5f, 0.004f}}) {
    const auto c = window_key_candidates(kCeg, config, "key-tracker-v2", strength, energy);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].mode, KeyMode::NoKey);
    EXPECT_EQ(c[0].confidence, 0.0f);
    EXPECT_EQ(c[0].label, "key-tracker-v2");
  }
}

TEST(WindowKeyCandidates, ZeroProfileFavoursNoKey) {
  const auto c = window_key_candidates(kZero, KeyTrackingConfig{}, "k", 0.5f, 1.0f);
  ASSERT_EQ(c.size(), 25u);
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(c[i].confidence, 0.0f);
  EXPECT_EQ(c[24].mode, KeyMode::NoKey);
  EXPECT_EQ(c[24].confidence, 0.5f);
  EXPECT_EQ(key_from_profile(kZero, "k"), no_key("k"));
  EXPECT_EQ(no_key("k"), (KeyEstimate{"k", 0.0f, KeyMode::NoKey, 0}));
}

TEST(WindowKeyCandidates, TriadPicksItsMajorKey) {
  // C major 0.868 ahead of E minor 0.678.
  EXPECT_NEAR(key_score(kCeg, 0, KeyMode::Major).score, 0.868f, 5e-4);
  EXPECT_NEAR(key_score(kCeg, 4, KeyMode::Minor).score, 0.678f, 5e-4);
  const auto estimate = key_from_profile(kCeg, "k");
  EXPECT_EQ(estimate.mode, KeyMode::Major);
  EXPECT_EQ(estimate.tonic, 0);
  // This is close to the lead relative to the best score: (0.868 - 0.678) / 0.868 is about 0.219.
  EXPECT_NEAR(estimate.confidence, 0.2195f, 5e-4);

  const auto c = window_key_candidates(kCeg, KeyTrackingConfig{}, "k", 0.5f, 1.0f);
  ASSERT_EQ(c.size(), 25u);
  EXPECT_EQ(c[0].mode, KeyMode::Major);
  EXPECT_EQ(c[0].tonic, 0);
  EXPECT_EQ(c[1].mode, KeyMode::Minor);
  // 0.2195 x 0.5 is about 0.110.
  EXPECT_NEAR(c[0].confidence, 0.110f, 5e-4);  // the margin x strength
  // Only the winner keeps a confidence. E minor, at index 9, scored 0.678 and still gets zero.
  for (std::size_t i = 1; i < 24; ++i) EXPECT_EQ(c[i].confidence, 0.0f) << i;
  EXPECT_EQ(c[24].confidence, 0.0f);
  for (const auto& k : c) {
    EXPECT_EQ(k.start_s, 0.0f);
    EXPECT_EQ(k.end_s, 0.0f);
  }
}

}  // namespace
}  // namespace mln::tonality
