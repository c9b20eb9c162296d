// Key detection from chroma vectors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/base/float_text.hpp"
#include "core/base/log.hpp"
#include "core/tempo/key_detector.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/tests/log_records.hpp"

namespace mln::tempo {
namespace {

using testing::debug;
using testing::lines_of;
using Chroma = std::vector<std::vector<float>>;

// One value for each pitch class from C at index 0. The tests also use it as a chroma frame that
// fits C major best.
const std::vector<float> kKkMajor = {6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                                     2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f};

// A missing key is recorded as a failure without ending the test, and the 0 returned then usually
// trips the caller's comparison too.
float score_of(const KeyDetection& d, MusicalKey key) {
  for (const KeyScore& s : d.ranked) {
    if (s.key == key) return s.score;
  }
  ADD_FAILURE() << "no score for " << key_name(key);
  return 0.0f;
}

TEST(DetectKey, MajorProfileTiesCMajorWithAMinorAndTheVoteKeepsTheMajorKey) {
  LogCapture capture;
  const KeyTemplates kk = key_profile_templates(false);
  const Chroma chroma = {kKkMajor};
  // The top two scores tie, so the detection is repeated to show that the order of equal scores
  // does not vary between runs.
  for (int run = 0; run < 3; ++run) {
    auto d = detect_key(chroma, kk, std::nullopt);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->key, MusicalKey::major(0));
    // Confidence is the lead of the first score over the second relative to the first, (1.2 - 1.2)
    // / 1.2 = 0. A tie thus has a key but no confidence.
    EXPECT_EQ(d->confidence, 0.0f);
    ASSERT_EQ(d->ranked.size(), 24u);
    // Scores are divided by the best raw score before the vote, which would put C major at 1. The
    // vote lifts it to 1.2, so ranked scores can exceed 1.
    EXPECT_EQ(d->ranked[0], (KeyScore{MusicalKey::major(0), 1.2f}));
    EXPECT_EQ(d->ranked[1], (KeyScore{MusicalKey::minor(9), 1.2f}));
    EXPECT_EQ(d->ranked[2].key, MusicalKey::minor(4));
    EXPECT_NEAR(d->ranked[2].score, 1.088f, 1e-3f);
    EXPECT_EQ(d->top, std::vector<KeyScore>(d->ranked.begin(), d->ranked.begin() + 3));
    // The fifth neighbours of C gain 0.1 over their normalised scores.
    const float c = template_score(chroma, std::nullopt, kk.major[0]);
    // Tonics 5 and 7 are F and G, one fifth below and above C.
    for (const std::uint32_t tonic : {5u, 7u}) {
      const float plain = template_score(chroma, std::nullopt, kk.major[tonic]) / c;
      EXPECT_NEAR(score_of(*d, MusicalKey::major(tonic)) - plain, 0.1f, 1e-5f);
    }
    // Two fifths away gains nothing.
    EXPECT_NEAR(score_of(*d, MusicalKey::major(2)),
                template_score(chroma, std::nullopt, kk.major[2]) / c, 1e-6f);
  }
  const auto line = debug("Detected key: Major(0), score: " + plain_text(1.2f) +
                          ", confidence: 0 (weighted voting: true)");
  const auto start = debug("Detecting key from 1 chroma vectors (weighted=false)");
  // Each run logs one start and one result line. The direct calls of template_score in the loop
  // add nothing to this target.
  EXPECT_EQ(lines_of(capture, log_target::kKeyDetector),
            (std::vector{start, line, start, line, start, line}));
}

TEST(DetectKey, SilenceOrZeroWeightsScoreNothing) {
  const KeyTemplates kk = key_profile_templates(false);
  const Chroma silent(3, std::vector<float>(12, 0.0f));
  const std::vector<float> zero_weights(3, 0.0f);
  const std::vector<float> ones(3, 1.0f);
  const Chroma loud(3, kKkMajor);
  // Three ways to a best score of zero: silent frames, loud frames weighted away, and silent
  // frames with full weights. Normalising by that zero would give NaN, so the scores must stay 0
  // and the key falls to C major.
  for (const auto& [chroma, weights] :
       {std::pair{&silent, FrameWeights{}}, std::pair{&loud, FrameWeights{zero_weights}},
        std::pair{&silent, FrameWeights{ones}}}) {
    auto d = detect_key(*chroma, kk, weights);
    ASSERT_TRUE(d.has_value());
    for (const KeyScore& s : d->ranked) EXPECT_EQ(s.score, 0.0f);
    EXPECT_EQ(d->confidence, 0.0f);
    EXPECT_EQ(d->key, MusicalKey::major(0));
  }
  // Weights scale the frames they belong to; a shorter list than the frames is refused.
  const std::vector<float> two = {2.0f, 0.0f, 0.0f};
  // Weighted frames are summed, not averaged: weights 2, 0, 0 over three equal frames give twice
  // the score of one frame.
  EXPECT_FLOAT_EQ(template_score(loud, FrameWeights{two}, kk.major[0]),
                  2.0f * template_score(Chroma{kKkMajor}, std::nullopt, kk.major[0]));
  const std::vector<float> partial = {1.0f};
  // template_score itself takes the short list and counts just the frames that have a weight, so
  // one weight of 1 over three frames scores like a single frame. The refusal happens in the
  // detection functions.
  EXPECT_FLOAT_EQ(template_score(loud, FrameWeights{partial}, kk.major[0]),
                  template_score(Chroma{kKkMajor}, std::nullopt, kk.major[0]));
}

TEST(DetectKey, RefusesBadInputInOrder) {
  const KeyTemplates kk = key_profile_templates(false);
  const std::vector<float> one(1, 1.0f);
  // Some cases break two rules at once to pin the order of the checks. "first short" has two bad
  // frames and reports the first; "later short" also has one weight for two frames, yet the frame
  // is reported before the weights.
  const struct {
    const char* name;
    Chroma chroma;
    FrameWeights weights;
    const char* text;
  } cases[] = {
      {"none", {}, std::nullopt, "Empty chroma vectors"},
      {"first short", {std::vector<float>(11), std::vector<float>(5)}, std::nullopt,
       "Chroma vectors must have 12 elements, got 11"},
      {"later short", {std::vector<float>(12), std::vector<float>(13)}, FrameWeights{one},
       "Chroma vector at index 1 has 13 elements, expected 12"},
      {"weights", {std::vector<float>(12), std::vector<float>(12)}, FrameWeights{one},
       "frame_weights length mismatch: got 1, expected 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DspError expected{DspErrorKind::InvalidInput, c.text};
    // The plain, ensemble and mode-aware detections must refuse the same input with the same
    // error.
    EXPECT_EQ(detect_key(c.chroma, kk, c.weights).error(), expected);
    EXPECT_EQ(detect_key_ensemble(c.chroma, c.weights, 1.0f, 1.0f).error(), expected);
    EXPECT_EQ(detect_key_mode_aware(c.chroma, kk, c.weights, 0.1f, 0.5f, 1.0f, true).error(),
              expected);
  }
  // The segments' own detections fail on their own ranges.
  EXPECT_EQ(detect_key_multi_scale(cases[2].chroma, kk, std::nullopt, {.segment_lengths = {1}})
                .error()
                .text,
            "Chroma vectors must have 12 elements, got 13");
  // Both the chroma and the segment lengths are missing here, and the chroma is reported first.
  EXPECT_EQ(detect_key_multi_scale(Chroma{}, kk, std::nullopt, {}).error().text,
            "Empty chroma vectors");
  EXPECT_EQ(detect_key_multi_scale(Chroma{kKkMajor}, kk, std::nullopt, {}).error().text,
            "No segment lengths provided for multi-scale detection");
}

TEST(DetectKeyEnsemble, MixesBothProfileSets) {
  LogCapture capture;
  const Chroma chroma = {{1, 0, 0.5f, 0, 0.8f, 0.3f, 0, 0.9f, 0, 0.6f, 0, 0.7f}};
  auto kk = detect_key(chroma, key_profile_templates(false), std::nullopt);
  auto temp = detect_key(chroma, key_profile_templates(true), std::nullopt);
  // The two weights are scaled to sum to 1, so 3 and 1 become 0.75 and 0.25. If both are 0 there
  // is nothing to scale by, and each set counts half.
  for (const auto& [kk_weight, temp_weight, w_kk] :
       {std::tuple{0.0f, 0.0f, 0.5f}, std::tuple{3.0f, 1.0f, 0.75f}}) {
    auto d = detect_key_ensemble(chroma, std::nullopt, kk_weight, temp_weight);
    ASSERT_TRUE(d.has_value());
    for (const KeyScore& s : d->ranked) {
      // The mix is made from the finished scores of the two detections, after their votes, key by
      // key.
      EXPECT_NEAR(s.score, (1.0f - w_kk) * score_of(*temp, s.key) + w_kk * score_of(*kk, s.key),
                  1e-6f);
    }
    EXPECT_EQ(d->key, d->ranked[0].key);
    EXPECT_NEAR(d->confidence, (d->ranked[0].score - d->ranked[1].score) / d->ranked[0].score, 1e-6f);
  }
  const auto lines = lines_of(capture, log_target::kKeyDetector);
  // Four lines come from the two plain detections above and five from each ensemble call, the last
  // of which is the ensemble's own result.
  ASSERT_EQ(lines.size(), 4u + 2u * 5u);
  EXPECT_TRUE(lines.back().second.starts_with("Ensemble detected key: Major(0), score: "));
}

// One frame leaning to C major (E over E flat, A over A flat, B over B
// flat) whose strong B lifts C minor over it once leading tones count.
const Chroma kLeadingTone = {{1, 0, 0, 0.2f, 0.5f, 0, 0, 0.6f, 0.1f, 0.4f, 0, 1.0f}};

TEST(DetectKeyModeAware, TurnsMinorToMajorOnlyWhenTheMajorScoreIsCloseEnough) {
  const KeyTemplates kk = key_profile_templates(false);
  auto plain = detect_key(kLeadingTone, kk, std::nullopt);
  // Nothing to weigh: the plain detection.
  EXPECT_EQ(*detect_key_mode_aware(kLeadingTone, kk, std::nullopt, 0.0f, 0.0f, 2.0f, false), *plain);

  // A switch ratio of 1 asks the major key to score as high as the minor one before it takes over.
  auto cm = detect_key_mode_aware(kLeadingTone, kk, std::nullopt, 0.0f, 1.0f, 2.0f, true);
  ASSERT_TRUE(cm.has_value());
  ASSERT_EQ(cm->ranked[0].key, MusicalKey::minor(0));
  EXPECT_EQ(cm->key, MusicalKey::minor(0));  // C major is only 0.82 of C minor
  const float ratio = score_of(*cm, MusicalKey::major(0)) / score_of(*cm, MusicalKey::minor(0));
  ASSERT_NEAR(ratio, 0.824f, 0.01f);
  // The limit is tested from both sides of the measured ratio of about 0.824: at 0.844 the minor
  // key stays, at 0.804 further down it gives way.
  EXPECT_EQ(detect_key_mode_aware(kLeadingTone, kk, std::nullopt, 0.0f, ratio + 0.02f, 2.0f, true)->key,
            MusicalKey::minor(0));

  auto turned = detect_key_mode_aware(kLeadingTone, kk, std::nullopt, 0.0f, ratio - 0.02f, 2.0f, true);
  ASSERT_TRUE(turned.has_value());
  EXPECT_EQ(turned->key, MusicalKey::major(0));
  // The chosen key trails the best score, so its lead would be negative; the confidence is held at
  // 0.
  EXPECT_EQ(turned->confidence, 0.0f);  // C minor still scores higher
  // Turning to the major key changes the choice only. The ranking keeps its scores and order, so
  // ranked[0] need not be the detected key.
  EXPECT_EQ(turned->ranked, cm->ranked);

  // Further down the list the chosen key takes the third place of the top.
  auto far = detect_key_mode_aware(kLeadingTone, kk, std::nullopt, 0.0f, 0.5f, 4.0f, true);
  ASSERT_TRUE(far.has_value());
  EXPECT_EQ(far->key, MusicalKey::major(0));
  ASSERT_EQ(far->top.size(), 3u);
  EXPECT_EQ(far->top[0], far->ranked[0]);
  EXPECT_EQ(far->top[1], far->ranked[1]);
  // The first two places still show the best scores, so the chosen key stays visible in the top
  // three even when it ranks lower.
  EXPECT_EQ(far->top[2], (KeyScore{MusicalKey::major(0), score_of(*far, MusicalKey::major(0))}));
}

TEST(DetectKeyMultiScale, VotesByClarityOrFallsBackToOneDetection) {
  const KeyTemplates kk = key_profile_templates(false);
  const Chroma chroma(4, kKkMajor);
  auto whole = detect_key(chroma, kk, std::nullopt);
  // Each case leaves the vote without any weight in a different way: no segment of a usable length
  // in four frames, no segment above the clarity limit, or votes multiplied by zero. The result
  // must then equal the single detection exactly.
  const struct {
    const char* name;
    MultiScaleKeyParams params;
  } fallbacks[] = {
      {"lengths 0 and beyond the input", {.segment_lengths = {0, 5}}},
      {"no clear segment", {.segment_lengths = {2}, .min_clarity = 2.0f}},
      {"zero segment weight", {.segment_lengths = {2}, .segment_weights = std::vector<float>{0.0f}}},
  };
  for (const auto& c : fallbacks) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(*detect_key_multi_scale(chroma, kk, std::nullopt, c.params), *whole);
  }
  // Equal segments vote for what each of them says.
  auto voted = detect_key_multi_scale(chroma, kk, std::nullopt, {.segment_lengths = {2, 3}});
  ASSERT_TRUE(voted.has_value());
  ASSERT_EQ(voted->ranked.size(), 24u);
  // All frames are alike, so segments of two and of three frames score the same, and their
  // weighted mean is that score again. Summing and dividing costs some rounding, hence the
  // tolerance.
  for (std::size_t i = 0; i < 24; ++i) {
    EXPECT_EQ(voted->ranked[i].key, whole->ranked[i].key);
    EXPECT_NEAR(voted->ranked[i].score, whole->ranked[i].score, 1e-5f);
  }
  EXPECT_EQ(voted->key, MusicalKey::major(0));
  EXPECT_EQ(voted->top.size(), 3u);
  // With the mode check the segments run the mode-aware detection.
  auto mode = detect_key_multi_scale(Chroma(3, kLeadingTone[0]), kk, std::nullopt,
                                     {.segment_lengths = {1}, .switch_ratio = 1.0f,
                                      .leading_weight = 2.0f, .mode_check = true,
                                      .leading_tone = true});
  ASSERT_TRUE(mode.has_value());
  // C minor wins only when leading tones count, so this answer shows that the settings reached the
  // segments.
  EXPECT_EQ(mode->key, MusicalKey::minor(0));
}

}  // namespace
}  // namespace mln::tempo
