// Merging the two estimators' candidates.
#include <gtest/gtest.h>

#include <vector>

#include "core/tempo/candidate_filter.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/tests/log_records.hpp"

namespace mln::tempo {
namespace {

using testing::debug;
using testing::lines_of;
using testing::warn;
using Candidates = std::vector<BpmCandidate>;

// Checks how merge_bpm_candidates combines an autocorrelation list, its first argument, with a
// comb list, its second. Small inputs make each boost or penalty traceable by hand, and the
// captured log shows the steps in between. The merged list comes back best first, where a tempo in
// the 60-180 BPM range can outrank one with higher confidence.
TEST(CandidateFilter, ADoubledAutocorrelationTempoJoinsTheCombTempo) {
  LogCapture capture;
  const auto r = merge_bpm_candidates(Candidates{{240.0f, 0.9f}}, Candidates{{120.0f, 0.8f}}, 50.0f);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].bpm, 120.0f);
  // Confidence is not capped at 1: the merged cluster starts at 1, the direct match makes it 1.5
  // and the range boost of 1.4 makes it 2.1.
  EXPECT_NEAR(r[0].confidence, 2.1f, 1e-5f);
  EXPECT_EQ(r[0].method_agreement, 2u);
  const auto lines = lines_of(capture, log_target::kCandidateFilter);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0],
            debug("Merging BPM candidates: 1 autocorr, 1 comb, octave_tolerance=50 cents"));
  EXPECT_EQ(lines[1], debug("Octave error detected (2x): autocorr=240, comb=120, ratio=2, "
                            "correcting to 120"));
  EXPECT_EQ(lines[2], debug("Consensus boost (direct): 120 BPM (confidence: 1 → 1.5)"));
  // A rfind from position 0 that returns 0 is a prefix test; it leaves the last digits of the
  // float product unpinned.
  EXPECT_EQ(lines[3].second.rfind("Consensus boost (reasonable range): 120 BPM (confidence: 1.5 → ", 0),
            0u);
  EXPECT_EQ(lines[4], debug("Safety check: 1 reasonable candidates in top 5, 1 total reasonable "
                            "candidates in merged list"));
  EXPECT_EQ(lines[5].second.rfind("Merged to 1 BPM estimates (best: 120 BPM, confidence: 2.1", 0),
            0u);
}

TEST(CandidateFilter, DisagreementWeakensSingleClustersAndTheCombMatchRises) {
  const auto r = merge_bpm_candidates(Candidates{{95.0f, 0.6f}}, Candidates{{130.0f, 0.7f}}, 50.0f);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].bpm, 130.0f);
  // Both lone clusters lose 30 percent, then only the comb match gains the 1.4 boost: 0.7 * 0.7 *
  // 1.4 = 0.686, against 0.6 * 0.7 = 0.42 for the other.
  EXPECT_NEAR(r[0].confidence, 0.686f, 1e-5f);
  EXPECT_EQ(r[1].bpm, 95.0f);
  EXPECT_NEAR(r[1].confidence, 0.42f, 1e-5f);
}

TEST(CandidateFilter, InRangeTempoWinsANearTie) {
  LogCapture capture;
  const auto r = merge_bpm_candidates({}, Candidates{{200.0f, 1.0f}, {100.0f, 0.5f}}, 50.0f);
  ASSERT_EQ(r.size(), 2u);
  // The boost lifts 100 BPM only from 0.5 to 0.7, still under the 1.0 of 200 BPM, so the order is
  // not by confidence alone. Two tempi an octave apart in the same list also stay separate.
  EXPECT_EQ(r[0].bpm, 100.0f);
  EXPECT_NEAR(r[0].confidence, 0.7f, 1e-6f);
  EXPECT_EQ(r[1], (BpmEstimate{200.0f, 1.0f, 1}));
  EXPECT_TRUE(capture.contains(log_target::kCandidateFilter,
                               "Consensus boost (reasonable range): 100 BPM (confidence: 0.5 → 0.7"));
}

TEST(CandidateFilter, OutOfRangeListsAreBoostedOrWarnedAbout) {
  {
    // Five out-of-range clusters first: the first in-range one (no direct
    // match among the first five comb tempi) doubles.
    Candidates comb = {{190, 1.0f}, {200, 0.99f}, {210, 0.98f}, {220, 0.97f}, {230, 0.96f},
                       {100, 0.2f}};
    LogCapture capture;
    const auto r = merge_bpm_candidates({}, comb, 50.0f);
    EXPECT_TRUE(capture.contains(log_target::kCandidateFilter,
                                 "Safety boost: No reasonable-range candidate in top 5, boosting "
                                 "100 BPM (was at position 6, confidence: 0.2)"));
    ASSERT_EQ(r.size(), 6u);
    // Doubling 0.2 gives 0.4, well below the 1.0 of 190 BPM, so first place again comes from being
    // in range.
    EXPECT_EQ(r[0].bpm, 100.0f);
  }
  {
    LogCapture capture;
    const auto r = merge_bpm_candidates({}, Candidates{{250.0f, 1.0f}}, 50.0f);
    // An out-of-range tempo is kept when nothing better exists; the merge only warns.
    EXPECT_EQ(r.size(), 1u);
    EXPECT_TRUE(capture.contains(log_target::kCandidateFilter,
                                 "No reasonable-range candidates (60-180 BPM) found in merged "
                                 "estimates! Total estimates: 1"));
  }
}

TEST(CandidateFilter, TwoEmptyListsGiveNothing) {
  LogCapture capture;
  EXPECT_TRUE(merge_bpm_candidates({}, {}, 50.0f).empty());
  // The opening line must be the only record: empty input ends the merge before the safety check
  // and its warning.
  EXPECT_EQ(lines_of(capture, log_target::kCandidateFilter),
            (std::vector{
                debug("Merging BPM candidates: 0 autocorr, 0 comb, octave_tolerance=50 cents")}));
}

}  // namespace
}  // namespace mln::tempo
