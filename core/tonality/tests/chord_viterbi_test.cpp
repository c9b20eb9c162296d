/*
 * Checks the decoder that picks one candidate per frame so that scores plus transition bonuses are
 * highest over the whole song. The tests go from the parts to the whole: first ScoreGroup, which
 * finds the best predecessor while leaving out one chord kind, then the transition bonus, then
 * decode_chord_path on small lists with known answers. Random lists are compared with the
 * brute-force decoder in chord_path_reference.hpp, so the two must agree on arithmetic and on
 * ties. Ties follow two rules: among predecessors the lowest index wins, but in the last frame the
 * highest does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "core/tonality/chord_viterbi.hpp"
#include "core/tonality/tests/chord_path_reference.hpp"

namespace mln::tonality {
namespace {

using Lists = std::vector<std::vector<ChordCandidate>>;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// With the default confidence of 0 the effective score equals the given score, which keeps the
// sums in these tests easy to follow.
ChordCandidate chord(std::uint8_t root, ChordKind kind, float score, float confidence = 0.0f) {
  return {score, confidence, kind, root};
}
ChordCandidate none(float score) { return {score, 0.0f, ChordKind::NoChord, 0}; }

TEST(ScoreGroup, KeepsBestAndRunnerUpOfAnotherKind) {
  ScoreGroup g;
  score_group_push(g, 0, 0, 1.0f);
  score_group_push(g, 1, 0, kNaN);  // not pushed
  score_group_push(g, 2, 3, 2.0f);
  // Beats the earlier 1.0 of kind 0 but not the 2.0 of kind 3, so it becomes the runner-up. The
  // two places in an entry belong to different kinds.
  score_group_push(g, 3, 0, 1.5f);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g.back().best_kind, 3);
  EXPECT_FLOAT_EQ(g.back().best_score, 2.0f);
  EXPECT_EQ(g.back().runner_up_kind, 0);
  EXPECT_FLOAT_EQ(g.back().runner_up_score, 1.5f);

  // kNoKind excludes nothing, so the best entry wins: 2.0 + 0.5 + 0.25 = 2.75.
  auto any = score_group_best(g, kNoKind, 0.5f, 0.25f);
  ASSERT_TRUE(any);
  EXPECT_FLOAT_EQ(any->value, 2.75f);
  EXPECT_EQ(any->state, 2u);
  // Excluding the best kind falls back on the runner-up, which is why an entry keeps two kinds.
  auto not3 = score_group_best(g, 3, 0.0f, 0.0f);
  ASSERT_TRUE(not3);
  EXPECT_FLOAT_EQ(not3->value, 1.5f);
  EXPECT_EQ(not3->state, 3u);

  ScoreGroup only_one_kind;
  score_group_push(only_one_kind, 0, 5, 1.0f);
  // The only kind present is excluded, so there is no predecessor to offer.
  EXPECT_FALSE(score_group_best(only_one_kind, 5, 0.0f, 0.0f));
  EXPECT_FALSE(score_group_best(ScoreGroup{}, kNoKind, 0.0f, 0.0f));
  // An added term of minus infinity or NaN leaves no usable value, and the result is empty instead
  // of a state with a meaningless score.
  EXPECT_FALSE(score_group_best(only_one_kind, kNoKind, -kInf, 0.0f));
  EXPECT_FALSE(score_group_best(only_one_kind, kNoKind, kNaN, 0.0f));
}

TEST(ScoreGroup, EqualValuesGiveTheEarliestState) {
  ScoreGroup g;
  score_group_push(g, 4, 1, 0.5f);
  score_group_push(g, 7, 2, 2.0f);
  // Equals the value of state 7, but arriving later it does not replace it.
  score_group_push(g, 9, 1, 2.0f);
  auto b = score_group_best(g, kNoKind, 0.0f, 0.0f);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->state, 7u);
}

TEST(ChordTransitionBonus, FollowsTheRelationOfTheTwoChords) {
  const auto C = chord(0, ChordKind::Major, 0);
  EXPECT_FLOAT_EQ(chord_transition_bonus(none(0), none(0)), 0.65f);
  EXPECT_FLOAT_EQ(chord_transition_bonus(none(0), C), -0.08f);
  EXPECT_FLOAT_EQ(chord_transition_bonus(C, none(0)), -0.08f);
  EXPECT_FLOAT_EQ(chord_transition_bonus(C, C), 0.65f);
  EXPECT_FLOAT_EQ(chord_transition_bonus(C, chord(0, ChordKind::Minor, 0)), -0.03f);
  // Distance is counted the short way round the octave: 7 semitones up is 5 down, so 5/6 of the
  // largest penalty applies. The tritone below, at distance 6, takes all of it.
  EXPECT_FLOAT_EQ(chord_transition_bonus(C, chord(7, ChordKind::Major, 0)), -0.026f * 5 / 6);
  EXPECT_FLOAT_EQ(chord_transition_bonus(C, chord(6, ChordKind::Minor, 0)), -0.026f);
}

TEST(DecodeChordPath, EdgeCases) {
  // One frame: the later of equal maxima.
  EXPECT_EQ(decode_chord_path(Lists{{none(1.0f), chord(0, ChordKind::Major, 1.0f), none(0.5f)}}),
            (std::vector<std::uint64_t>{1}));
  EXPECT_TRUE(decode_chord_path(Lists{}).empty());
  // One frame without candidates makes the whole path empty, since no state could be named for it.
  EXPECT_TRUE(decode_chord_path(Lists{{none(1.0f)}, {}}).empty());

  // A NaN state in frame t-1 is never a predecessor.
  const Lists with_nan{{chord(0, ChordKind::Major, kNaN), chord(7, ChordKind::Major, 0.0f)},
                       {chord(0, ChordKind::Major, 1.0f)}};
  // Staying on C would earn the 0.65 bonus, but its earlier state is NaN, so the path comes from
  // G.
  EXPECT_EQ(decode_chord_path(with_nan), (std::vector<std::uint64_t>{1, 0}));

  // Two predecessors giving the same value: the lower index.
  const Lists tie{{chord(2, ChordKind::Major, 1.0f), chord(10, ChordKind::Major, 1.0f)},
                  {chord(0, ChordKind::Major, 1.0f)}};
  EXPECT_EQ(decode_chord_path(tie), (std::vector<std::uint64_t>{0, 0}));

  // Staying on a chord wins unless the other leads by more than the bonus gap.
  const auto stays = [](float other) {
    return decode_chord_path(Lists{{chord(0, ChordKind::Major, 1.0f), chord(7, ChordKind::Major, 0.0f)},
                                   {chord(0, ChordKind::Major, 1.0f), chord(7, ChordKind::Major, other)}});
  };
  // After re-basing, C starts at 0 and reaches 1.0 + 0.65 = 1.65. G reached from C gets its score
  // less 0.0217, so it needs more than about 1.672: 1.6 gives 1.578 and loses, 1.8 gives 1.778 and
  // wins.
  EXPECT_EQ(stays(1.6f), (std::vector<std::uint64_t>{0, 0}));
  EXPECT_EQ(stays(1.8f), (std::vector<std::uint64_t>{0, 1}));
}

TEST(DecodeChordPath, MatchesAllPairsDecoderOnRandomLists) {
  std::mt19937 rng(29);
  std::uniform_int_distribution<int> grid(-4, 8);
  std::uniform_int_distribution<int> root(0, 11);
  std::uniform_int_distribution<int> kind(0, 21);
  std::uniform_int_distribution<int> size(1, 30);
  std::uniform_int_distribution<int> odd(0, 60);
  for (int round = 0; round < 200; ++round) {
    Lists lists(std::uniform_int_distribution<int>(1, 25)(rng));
    for (auto& list : lists) {
      const int n = size(rng);
      for (int j = 0; j < n; ++j) {
        const auto k = static_cast<ChordKind>(kind(rng));
        float score = static_cast<float>(grid(rng)) * 0.25f;  // coarse: many ties
        // About one score in 61 becomes NaN and one in 61 minus infinity, so broken states turn up
        // among ordinary ones.
        const int o = odd(rng);
        if (o == 0) score = kNaN;
        if (o == 1) score = -kInf;
        // Maps the grid of -4 to 8 onto confidences from 0 to 1.
        const float conf = static_cast<float>(grid(rng) + 4) / 12.0f;
        list.push_back(k == ChordKind::NoChord ? none(score)
                                               : chord(static_cast<std::uint8_t>(root(rng)), k, score, conf));
      }
    }
    // Compares whole paths, so a different choice between equal values fails too. The round number
    // tells which lists to replay.
    ASSERT_EQ(decode_chord_path(lists), test::all_pairs_chord_path(lists)) << "round " << round;
  }
}

// 15 minutes of 0.1 s frames; both states stay on themselves, equal all
// along, and gain 3.85 a frame.
Lists long_song(float last_a, float last_b) {
  // At 3.85 a frame a running sum would pass 32 768 near frame 8511, well before the end, so the
  // last frame would fall in the coarse range.
  Lists lists(9000, {chord(0, ChordKind::Major, 3.2f), chord(7, ChordKind::Major, 3.2f)});
  lists.back() = {chord(0, ChordKind::Major, last_a), chord(7, ChordKind::Major, last_b)};
  return lists;
}

TEST(DecodeChordPath, SmallLeadSurvivesALongSong) {
  // The earlier candidate leads by 0.001 only in the last frame: without
  // re-basing, f32 path values past 32 768 (steps of 0.004) would tie and
  // the later one win.
  const auto early = decode_chord_path(long_song(3.201f, 3.2f));
  EXPECT_EQ(early.back(), 0u);
  EXPECT_EQ(early.front(), 0u);
  // The same lead in only two frames, where rounding plays no part, gives the answer the long song
  // has to match.
  const auto short_song = decode_chord_path(Lists{{chord(0, ChordKind::Major, 3.2f), chord(7, ChordKind::Major, 3.2f)},
                                                  {chord(0, ChordKind::Major, 3.201f), chord(7, ChordKind::Major, 3.2f)}});
  EXPECT_EQ(short_song, (std::vector<std::uint64_t>{0, 0}));
}

TEST(DecodeChordPath, AllNaNFrameCutsTheSong) {
  // The best path here is A minor twice, although C leads in the first frame: staying on A minor
  // gives -0.5 + 1.0 + 0.65 = 1.15, against 0.85 for staying on C.
  const Lists left{{chord(0, ChordKind::Major, 1.0f), chord(9, ChordKind::Minor, 0.5f)},
                   {chord(0, ChordKind::Major, 0.2f), chord(9, ChordKind::Minor, 1.0f)}};
  const Lists right{{none(0.3f), chord(5, ChordKind::Major, 1.0f)},
                    {none(1.0f), chord(5, ChordKind::Major, 0.9f)}};
  Lists song = left;
  song.push_back({chord(2, ChordKind::Major, kNaN), none(kNaN), chord(4, ChordKind::Minor, kNaN)});
  song.insert(song.end(), right.begin(), right.end());

  const auto path = decode_chord_path(song);
  const auto l = decode_chord_path(left);
  const auto r = decode_chord_path(right);
  ASSERT_EQ(path.size(), 5u);
  // Each side must decode as if it were a song of its own, with nothing carried over the cut.
  EXPECT_EQ(path[0], l[0]);
  EXPECT_EQ(path[1], l[1]);
  EXPECT_EQ(path[3], r[0]);
  EXPECT_EQ(path[4], r[1]);
  // Also covers the cut frame itself. In the reference all its states stay at minus infinity, and
  // the later of equals, index 2, is taken.
  EXPECT_EQ(path, test::all_pairs_chord_path(song));
}

}  // namespace
}  // namespace mln::tonality
