/*
 * Checks how a single frame's evidence becomes a ranked list of scored chords, using hand-made
 * frames whose scores can be worked out on paper. Most cases build a frame with frame_with, run
 * frame_candidates on it and look chords up with position. The smaller parts, candidate_score,
 * key_prior, candidate_confidence and effective_score, are also called directly, so a wrong list
 * can be traced to the term that moved. The expected numbers pin the scoring constants, so
 * retuning a constant means working them out again.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/tonality/chord_candidates.hpp"

namespace mln::tonality {
namespace {

// Pitch classes not listed keep the default of FrameEvidence, and so does the whole bass chroma.
// The level of 0.1 is loud enough for the frame to be scored.
FrameEvidence frame_with(std::initializer_list<std::pair<std::size_t, float>> chroma,
                         float clarity = 1.0f) {
  FrameEvidence f;
  f.time_s = 1.0f;
  f.end_s = 1.1f;
  for (auto [pc, v] : chroma) f.chroma[pc] = v;
  f.rms = 0.1f;
  f.clarity = clarity;
  return f;
}

const FrameEvidence kCMajor = frame_with({{0, 1.0f / 3}, {4, 1.0f / 3}, {7, 1.0f / 3}});

// A chord that is not in the list gives list.size(), so the result may index the list only when
// the chord is known to be there.
std::ptrdiff_t position(const std::vector<ChordCandidate>& list, std::uint8_t root, ChordKind kind) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const ChordCandidate& c) {
    return c.root == root && c.kind == kind;
  });
  return it - list.begin();
}

TEST(FrameCandidates, QuietSparseAndSingleNoteFramesGetNoChordAlone) {
  FrameEvidence quiet = kCMajor;
  // Each of the three frames fails in one way only: too low a level, the single-note flag, or one
  // lone pitch class without bass.
  quiet.rms = 0.004f;
  FrameEvidence single = kCMajor;
  single.monophonic = 1;
  const FrameEvidence one_bin = frame_with({{4, 1.0f}});
  for (const FrameEvidence& f : {quiet, single, one_bin}) {
    const auto list = frame_candidates(f, {}, {});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], ChordCandidate{});
  }
}

TEST(FrameCandidates, ABassOrAnEmptyChromaIsStillScored) {
  FrameEvidence one_bin_with_bass = frame_with({{4, 1.0f}});
  // The same lone pitch class as in the test above, but bass energy is enough to have the frame
  // scored.
  one_bin_with_bass.bass_chroma[4] = 1.0f;
  EXPECT_EQ(frame_candidates(one_bin_with_bass, {}, {}).size(), kCandidatesPerFrame);
  // Twelve zeros all reach 18 % of a largest value of 0.
  EXPECT_EQ(frame_candidates(frame_with({}), {}, {}).size(), kCandidatesPerFrame);
}

TEST(FrameCandidates, EqualThirdsOnCEAndGRankCMajorFirstTrebled) {
  const auto list = frame_candidates(kCMajor, {}, {});
  ASSERT_EQ(list.size(), kCandidatesPerFrame);
  EXPECT_EQ(list[0].root, 0);
  EXPECT_EQ(list[0].kind, ChordKind::Major);
  EXPECT_NEAR(candidate_score(kCMajor, 0, ChordKind::Major, {}), 0.68f, 1e-5f);
  // The list holds the raw score times a factor of 3: 0.68 x 3 = 2.04.
  EXPECT_NEAR(list[0].score, 2.04f, 1e-5f);
  EXPECT_EQ(list[0].confidence, 1.0f);

  EXPECT_NEAR(candidate_score(kCMajor, 0, ChordKind::Six, {}), 0.5903f, 1e-4f);
  // Equal scores keep kind order: dominant before major seventh.
  const float seventh = candidate_score(kCMajor, 0, ChordKind::Dominant7, {});
  // The two chords differ only in the seventh, B flat or B, and neither sounds in this frame, so
  // the scores are exactly equal.
  EXPECT_EQ(seventh, candidate_score(kCMajor, 0, ChordKind::Major7, {}));
  EXPECT_NEAR(seventh, 0.5843f, 1e-4f);
  EXPECT_LT(position(list, 0, ChordKind::Dominant7), position(list, 0, ChordKind::Major7));

  const ChordCandidate& closing = list.back();
  EXPECT_EQ(closing.kind, ChordKind::NoChord);
  EXPECT_EQ(closing.confidence, 0.0f);
  EXPECT_NEAR(closing.score, 1.856f, 1e-5f);
  // The closing no-chord entry is last by position, not by score, so the order check stops before
  // it.
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end() - 1, [](const auto& a, const auto& b) {
    return a.score > b.score;
  }));
}

TEST(FrameCandidates, EqualScoresKeepRootThenKindOrder) {
  // All chords on C, C sharp, ... score 0 on an empty chroma.
  const auto list = frame_candidates(frame_with({}), {}, {});
  EXPECT_LT(position(list, 0, ChordKind::Major), position(list, 0, ChordKind::Minor));
  EXPECT_LT(position(list, 0, ChordKind::Minor), position(list, 1, ChordKind::Major));
}

TEST(KeyPrior, DependsOnTheRootsPlaceInTheKey) {
  const KeySegment a_minor{.label = "k", .start_s = 0.0f, .end_s = 10.0f, .confidence = 0.5f,
                           .mode = KeyMode::Minor, .tonic = 9};
  // G lies 10 semitones above the tonic A, inside the natural minor scale. The prior is scaled by
  // the key's confidence: 0.018 x 0.5 = 0.009.
  EXPECT_FLOAT_EQ(key_prior(7, ChordKind::Major, a_minor), 0.018f * 0.5f);
  // G sharp lies 11 semitones above A, outside natural minor, and so gets a small penalty.
  EXPECT_FLOAT_EQ(key_prior(8, ChordKind::Minor7, a_minor), -0.004f * 0.5f);
  EXPECT_EQ(key_prior(7, ChordKind::NoChord, a_minor), 0.0f);
  KeySegment none = a_minor;
  none.mode = KeyMode::NoKey;
  EXPECT_EQ(key_prior(7, ChordKind::Major, none), 0.0f);

  // The first segment covering the frame's middle applies to every chord.
  const auto plain = frame_candidates(kCMajor, {}, {});
  // Listed first but starting at 5 s, while the frame's middle is 1.05 s, so the search has to
  // pass over it and take a_minor.
  const KeySegment later{.label = "k", .start_s = 5.0f, .end_s = 9.0f, .confidence = 1.0f,
                         .mode = KeyMode::Major, .tonic = 1};
  const KeySegment segments[] = {later, a_minor};
  const auto keyed = frame_candidates(kCMajor, {}, segments);
  const auto g_plain = plain[position(plain, 7, ChordKind::Major)];
  const auto g_keyed = keyed[position(keyed, 7, ChordKind::Major)];
  // The top chord's factor (3) scales the prior with the score.
  EXPECT_NEAR(g_keyed.score - g_plain.score, 0.009f * 3.0f, 1e-5f);
}

TEST(CandidateConfidence, MixesLeadAndLevel) {
  EXPECT_EQ(candidate_confidence(0.0f, 0.0f, 0.05f), 0.0f);
  // A lead of 1 over the second score counts for nothing while the score itself is negative.
  EXPECT_EQ(candidate_confidence(-1.0f, -2.0f, 0.05f), 0.0f);
  // No lead, level at half of 4.5 x margin.
  EXPECT_NEAR(candidate_confidence(0.1125f, 0.2f, 0.05f), 0.36f, 1e-6f);
  // Lead and level are both far past their limits, the level's being 4.5 x 0.05 = 0.225, and the
  // result stops at 1.
  EXPECT_EQ(candidate_confidence(1.0f, 0.0f, 0.05f), 1.0f);
}

TEST(EffectiveScore, AddsConfidenceForChordsOnly) {
  // The confidence adds 0.18 x 0.5 = 0.09 to the score.
  EXPECT_FLOAT_EQ(effective_score({1.0f, 0.5f, ChordKind::Minor, 2}), 1.09f);
  EXPECT_EQ(effective_score({1.0f, 0.5f, ChordKind::NoChord, 0}), 1.0f);
}

}  // namespace
}  // namespace mln::tonality
