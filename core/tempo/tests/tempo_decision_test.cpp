// The tempo decision: ambiguity of the base estimate, the multi-resolution
// escalation rules, fusion, and the forced legacy path.
#include <gtest/gtest.h>

#include <vector>

#include "core/tempo/log_targets.hpp"
#include "core/tempo/tempo_decision.hpp"
#include "core/tempo/tests/log_records.hpp"

namespace mln::tempo {
namespace {

// Builds a base estimate from the values the rules look at. Leaving the candidates out means that
// no half or double tempo can compete.
TempogramEstimate estimate(float bpm, float confidence, std::uint32_t agreement,
                           std::vector<TempogramCandidate> candidates = {}) {
  return {bpm, confidence, agreement, std::move(candidates)};
}

TEST(TempoDecision, Ambiguity) {
  // Confidence and agreement are good here, so the tempo of 56 alone sets the low trap and makes
  // the estimate ambiguous.
  EXPECT_TRUE(ambiguity_of(estimate(56, 0.5f, 2), 1.0f).trap_low);
  EXPECT_TRUE(ambiguity_of(estimate(56, 0.5f, 2), 1.0f).ambiguous());
  // Weak, but twice 112 lies outside 170..200.
  const auto weak = ambiguity_of(estimate(112, 0.05f, 0, {{112, 0.5f, 0, 0, true}}), 1.0f);
  EXPECT_TRUE(weak.weak_base);
  EXPECT_FALSE(weak.ambiguous());
  // The same weak confidence becomes ambiguous at 92 because twice that, 184, lies within 170 to
  // 200. Twice 112 is 224.
  EXPECT_TRUE(ambiguity_of(estimate(92, 0.05f, 0), 1.0f).ambiguous());  // folds into the high trap
  // The base is confident, but its half tempo scores 0.95 against 1.0. That closeness is what
  // marks the family as competing, and s_half carries the score of 60.
  const auto family = ambiguity_of(estimate(120, 0.5f, 2, {{120, 1.0f, 0, 0, true}, {60, 0.95f, 0, 0, false}}), 1.0f);
  EXPECT_TRUE(family.family_competes);
  EXPECT_EQ(family.s_half, 0.95f);
}

TEST(TempoDecision, MultiResolutionReplacement) {
  // The signals must describe the same base estimate that is passed to the comparison, so they are
  // computed from it at each call.
  const auto sig = [](const TempogramEstimate& b) { return ambiguity_of(b, 1.0f); };
  const auto base180 = estimate(180, 0.2f, 1);
  // Even much higher confidence and full agreement do not move a base of 180 to 190.
  EXPECT_FALSE(multi_resolution_better(base180, estimate(190, 0.99f, 3), sig(base180)));
  const auto base60 = estimate(60, 0.5f, 2);
  // A move to the double tempo may cost a little confidence: with a base of 0.5, 0.45 is accepted
  // and 0.43 is not.
  EXPECT_TRUE(multi_resolution_better(base60, estimate(120, 0.45f, 2), sig(base60)));
  EXPECT_FALSE(multi_resolution_better(base60, estimate(120, 0.43f, 2), sig(base60)));
  const auto base110 = estimate(110, 0.5f, 1);
  // With equal agreement the new estimate wins by higher confidence, 0.55 against 0.5. In the next
  // check 0.46 is lower than the base, but agreement rises from 1 to 2 and makes up for it.
  EXPECT_TRUE(multi_resolution_better(base110, estimate(100, 0.55f, 1), sig(base110)));
  EXPECT_TRUE(multi_resolution_better(base110, estimate(100, 0.46f, 2), sig(base110)));
}

TEST(TempoDecision, ValidatorFusion) {
  const auto t = estimate(120, 0.5f, 2);
  const struct {
    float legacy;
    float confidence;
  } cases[] = {
      {60, 0.5f + 0.12f * 0.8f},   // f = 1/2
      {81, 0.5f + 0.12f * 0.8f},   // f = 2/3: |81 - 80| <= 2
      {100, 0.5f * 0.9f},          // disagrees
  };
  for (const auto& c : cases) {
    const auto f = validator_fusion(t, LegacyBpmEstimate{c.legacy, 0.8f, 1});
    ASSERT_TRUE(f);
    // The legacy tempo never replaces the tempogram's when both exist. It changes the confidence
    // alone: a related tempo adds 0.12 times its own confidence, giving 0.596, and an unrelated
    // one scales it by 0.9 to 0.45.
    EXPECT_EQ(f->bpm, 120.0f);
    EXPECT_FLOAT_EQ(f->confidence, c.confidence);
  }
  // With one source missing, the other passes through alone. The next check shows that a
  // confidence of 1.5 is cut to 1, and with neither source there is no result.
  EXPECT_EQ(validator_fusion(std::nullopt, LegacyBpmEstimate{90, 0.3f, 1})->bpm, 90.0f);
  EXPECT_EQ(validator_fusion(estimate(120, 1.5f, 1), std::nullopt)->confidence, 1.0f);
  EXPECT_FALSE(validator_fusion(std::nullopt, std::nullopt));
}

TEST(TempoDecision, ForcedLegacyWithoutOnsetsGivesNoTempo) {
  AnalysisConfig c = default_analysis_config();
  c.force_legacy_bpm = true;
  const std::vector<std::vector<float>> frames(20, std::vector<float>(64, 1.0f));
  const std::vector<float> signal(44100, 0.1f);
  LogCapture capture;
  // One onset gives no interval to time. The call still succeeds, so a caller must look at failed
  // and not take the 0 BPM as a tempo.
  const auto d = decide_tempo(std::vector<std::uint64_t>{1000}, frames, signal, 44100, c).value();
  EXPECT_EQ(d.bpm, 0.0f);
  EXPECT_TRUE(d.failed);
  EXPECT_FALSE(d.multi_resolution_attempted);
  EXPECT_TRUE(capture.contains(log_target::kAnalysis, "Forcing legacy BPM estimation (force_legacy_bpm=true)"));
  EXPECT_TRUE(capture.contains(log_target::kAnalysis, "Could not estimate BPM: tempogram and legacy methods both failed"));
}

TEST(TempoDecision, TheTempogramWinsByDefault) {
  // Clicks every 43 frames (120 BPM) and onsets at 100 BPM: the tempogram decides.
  std::vector<std::vector<float>> frames(1300, std::vector<float>(257, 0.01f));
  for (std::size_t i = 0; i < frames.size(); i += 43) std::fill(frames[i].begin(), frames[i].end(), 1.0f);
  std::vector<std::uint64_t> onsets;
  for (std::uint64_t i = 0; i < 40; ++i) onsets.push_back(i * 26460);
  AnalysisConfig c = default_analysis_config();
  c.emit_tempogram_candidates = true;
  c.tempogram_max_candidates = 8;
  // The audio is silent, so the click frames and the onset list are the sources that can name a
  // tempo, and they disagree.
  const std::vector<float> signal(44100 * 16, 0.0f);
  const auto d = decide_tempo(onsets, frames, signal, 44100, c).value();
  EXPECT_NEAR(d.bpm, 120.0f, 2.0f);
  ASSERT_TRUE(d.candidates);
  // The limit of 8 set above is not used on this path. The list has multi_resolution_top_k
  // entries, 25 by default.
  EXPECT_EQ(d.candidates->size(), 25u);  // the multi-resolution path's base count
  ASSERT_TRUE(d.multi_resolution_attempted);
  EXPECT_FALSE(d.percussive_fallback_used);

  // With multi-resolution off, the same input is listed up to tempogram_max_candidates, so the
  // limit of 8 now applies.
  c.enable_multi_resolution = false;
  const auto e = decide_tempo(onsets, frames, signal, 44100, c).value();
  ASSERT_TRUE(e.candidates);
  EXPECT_EQ(e.candidates->size(), 8u);
  EXPECT_FALSE(e.multi_resolution_attempted);
}

}  // namespace
}  // namespace mln::tempo
