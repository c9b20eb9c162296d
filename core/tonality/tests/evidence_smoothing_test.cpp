/*
 * Checks the smoothing that blends each frame's chroma with that of similar neighbours. A span in
 * seconds sets how many frames to each side are read, and similarity sets how much a neighbour
 * counts. The same pass can clear a frame's single-note flag when the frames around it point to
 * different pitch classes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/tonality/evidence_smoothing.hpp"

namespace mln::tonality {
namespace {

FrameEvidence on(std::size_t pc, std::uint8_t monophonic = 0) {
  FrameEvidence f;
  f.chroma[pc] = 1.0f;
  f.bass_chroma[pc] = 1.0f;
  f.rms = 0.1f;
  f.monophonic = monophonic;
  return f;
}

TEST(SmoothEvidence, HalfWidthFollowsTheSpanWithinOneToTen) {
  const std::pair<float, std::size_t> cases[] = {
      {0.0f, 1}, {0.3f, 2}, {1.0f, 5}, {5.0f, 10}, {-1.0f, 1}, {NAN, 1}};
  // For example, 0.3 s gives 2 frames and 5 s is held at 10. Negative and NaN spans fall back to
  // 1, so a frame still sees its direct neighbours.
  for (auto [span, reach] : cases) EXPECT_EQ(smoothing_half_width(span), reach) << span;
}

TEST(SmoothEvidence, OrthogonalNeighboursDoNotMixAndEqualOnesCountFully) {
  std::vector<FrameEvidence> frames = {on(0), on(7), on(0)};
  smooth_evidence(frames, 0.0f);
  EXPECT_EQ(frames[0].chroma, on(0).chroma);
  EXPECT_EQ(frames[1].chroma, on(7).chroma);
  EXPECT_EQ(frames[1].bass_chroma, on(7).bass_chroma);

  // Half C, half C and E: cos = 1/sqrt(2), weight 1/16 for the neighbour.
  FrameEvidence mixed;
  mixed.chroma[0] = 0.5f;
  mixed.chroma[4] = 0.5f;
  mixed.rms = 0.1f;
  std::vector<FrameEvidence> pair = {on(0), mixed};
  smooth_evidence(pair, 0.0f);
  // The eighth power of 1/sqrt(2) is 1/16. The sum is divided by the total weight 1 + 1/16, giving
  // about 0.9706 for C and 0.0294 for E, which still add up to 1.
  EXPECT_NEAR(pair[0].chroma[0], (1.0f + 0.5f / 16) / (1.0f + 1.0f / 16), 1e-6f);
  EXPECT_NEAR(pair[0].chroma[4], (0.5f / 16) / (1.0f + 1.0f / 16), 1e-6f);
  EXPECT_FLOAT_EQ(pair[0].clarity, 1.0f);
}

TEST(SmoothEvidence, ThreeDistinctStrongestClassesClearTheSingleNoteFlag) {
  // The strongest classes 0, 4 and 7 all differ, so the middle frame is taken as part of a broken
  // chord. With 0, 4 and 4 below there are only two, and the flag stays.
  std::vector<FrameEvidence> three = {on(0), on(4, 1), on(7)};
  smooth_evidence(three, 0.0f);
  EXPECT_EQ(three[1].monophonic, 0);

  std::vector<FrameEvidence> two = {on(0), on(4, 1), on(4)};
  smooth_evidence(two, 0.0f);
  EXPECT_EQ(two[1].monophonic, 1);
  // An empty chroma counts as pitch class 11.
  std::vector<FrameEvidence> empty = {FrameEvidence{}, on(4, 1), on(0)};
  smooth_evidence(empty, 0.0f);
  EXPECT_EQ(empty[1].monophonic, 0);
}

}  // namespace
}  // namespace mln::tonality
