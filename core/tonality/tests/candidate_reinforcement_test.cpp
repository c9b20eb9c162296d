#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <cstdint>
#include <vector>

#include "core/tonality/candidate_reinforcement.hpp"

namespace mln::tonality {
namespace {

FrameEvidence c_major_frame() {
  FrameEvidence f;
  f.chroma[0] = f.chroma[4] = f.chroma[7] = 1.0f / 3;
  f.rms = 0.1f;
  f.clarity = 1.0f;
  return f;
}

// A list of three: C major on top, A minor, then the no-chord candidate.
std::vector<ChordCandidate> small_list(float top_confidence = 0.9f) {
  return {{1.0f, top_confidence, ChordKind::Major, 0},
          {0.5f, 0.4f, ChordKind::Minor, 9},
          {0.7f, 0.0f, ChordKind::NoChord, 0}};
}

ChordModelFrame certain(std::size_t cls, float start, float end) {
  ChordModelFrame m;
  m.probabilities[cls] = 1.0f;
  m.start_s = start;
  m.end_s = end;
  return m;
}

// Field by field: the two padding bytes carry nothing.
bool same_bits(const std::vector<ChordCandidate>& a, const std::vector<ChordCandidate>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i].score) != std::bit_cast<std::uint32_t>(b[i].score) ||
        std::bit_cast<std::uint32_t>(a[i].confidence) !=
            std::bit_cast<std::uint32_t>(b[i].confidence) ||
        a[i].kind != b[i].kind || a[i].root != b[i].root) {
      return false;
    }
  }
  return true;
}

TEST(RecurrenceBonus, FiveConfidentHitsRaiseTheirRootsKinds) {
  for (std::size_t hits : {4u, 5u}) {
    std::vector<FrameEvidence> frames(hits, c_major_frame());
    std::vector<std::vector<ChordCandidate>> lists(hits, small_list());
    // One more frame whose top is not confident enough counts for nothing.
    frames.push_back(c_major_frame());
    lists.push_back(small_list(0.82f));
    recurrence_bonus(frames, lists);
    const float gain = lists[0][0].score - 1.0f;
    if (hits == 4) {
      EXPECT_EQ(gain, 0.0f);
    } else {
      EXPECT_NEAR(gain, 0.08f, 1e-6f);
      EXPECT_NEAR(lists.back()[0].score - 1.0f, 0.08f, 1e-6f);
    }
    EXPECT_EQ(lists[0][1].score, 0.5f);  // A minor: no count on A
    EXPECT_EQ(lists[0][2].score, 0.7f);  // no chord never gains
  }
}

TEST(ChordModelFusion, NothingToFuseLeavesTheListBitForBit) {
  const auto chroma = c_major_frame().chroma;
  const std::vector<ChordModelFrame> none;
  const std::vector<ChordModelFrame> touching = {certain(14, 0.0f, 1.0f), certain(14, 1.1f, 2.0f)};
  ChordModelFrame unknown = certain(kChordModelUnknown, 0.0f, 2.0f);
  unknown.probabilities[kChordModelUnknown] = 0.995f;
  unknown.probabilities[15] = 0.005f;
  const std::vector<ChordModelFrame> unrecognisable = {unknown};
  for (const auto* model : {&none, &touching, &unrecognisable}) {
    auto list = small_list();
    fuse_chord_model(list, *model, 1.0f, 1.1f, chroma);
    EXPECT_TRUE(same_bits(list, small_list())) << model->size() << " model frames";
  }
  // A list of no-chord candidates alone is left alone too.
  std::vector<ChordCandidate> no_chord = {ChordCandidate{}};
  fuse_chord_model(no_chord, touching, 0.5f, 0.6f, chroma);
  EXPECT_EQ(no_chord[0], ChordCandidate{});
}

TEST(ChordModelFusion, ACertainPosteriorKeepsItsChordAndSinksOtherRoots) {
  // Class 14 x 0 + 1 is C major; two model frames cover the frame exactly
  // (times chosen to be exact in binary, so coverage is exactly 1).
  const std::vector<ChordModelFrame> model = {certain(1, 0.0f, 0.625f), certain(1, 0.625f, 2.0f)};
  FrameEvidence sparse;  // no chroma, so the quality term applies in full
  std::vector<ChordCandidate> list = {{1.0f, 0.9f, ChordKind::Major, 0},
                                      {0.8f, 0.5f, ChordKind::Minor, 0},
                                      {0.6f, 0.5f, ChordKind::Add9, 0},
                                      {0.5f, 0.4f, ChordKind::Minor, 9},
                                      {0.7f, 0.0f, ChordKind::NoChord, 0}};
  fuse_chord_model(list, model, 0.5f, 0.75f, sparse.chroma);
  const float w1 = 0.3f;
  const float w2 = 0.12f;
  const float floor = w1 * std::log(1e-4f);  // about -9.21 w1
  EXPECT_EQ(list[0].score, 1.0f);
  EXPECT_EQ(list[0].confidence, 0.9f);
  // Other kinds on the root: the quality term; a kind the model lacks: all of it.
  EXPECT_NEAR(list[1].score, 0.8f - 3.0f * w2, 1e-6f);
  EXPECT_NEAR(list[2].score, 0.6f - 3.0f * w2, 1e-6f);
  EXPECT_EQ(list[1].confidence, 0.5f);
  // Another root: the root floor, and no confidence left.
  EXPECT_NEAR(list[3].score, 0.5f + floor, 1e-6f);
  EXPECT_EQ(list[3].confidence, 0.0f);
  EXPECT_NEAR(list[4].score, 0.7f + floor, 1e-6f);
}

TEST(ChordModelFusion, ANaNPosteriorCountsAsZero) {
  std::vector<ChordModelFrame> with_nan = {certain(1, 0.0f, 2.0f)};
  with_nan[0].probabilities[30] = NAN;
  std::vector<ChordModelFrame> with_zero = {certain(1, 0.0f, 2.0f)};
  auto a = small_list();
  auto b = small_list();
  const auto chroma = c_major_frame().chroma;
  fuse_chord_model(a, with_nan, 0.4f, 0.6f, chroma);
  fuse_chord_model(b, with_zero, 0.4f, 0.6f, chroma);
  EXPECT_TRUE(same_bits(a, b));
  for (const ChordCandidate& c : a) EXPECT_TRUE(std::isfinite(c.score));
}

TEST(ChordModelFusion, UnorderedOrNaNEdgedModelFramesStayInRange) {
  std::vector<ChordModelFrame> model = {certain(1, 5.0f, 6.0f), certain(1, 0.0f, 0.2f),
                                        certain(1, NAN, NAN), certain(1, 0.3f, 0.9f)};
  auto list = small_list();
  fuse_chord_model(list, model, 0.4f, 0.6f, c_major_frame().chroma);
  for (const ChordCandidate& c : list) EXPECT_TRUE(std::isfinite(c.score));
}

}  // namespace
}  // namespace mln::tonality
