// Stems from the normalised frames: kinds by name, levels, and zero frames.

#include "core/demix/separated_stems.hpp"

#include <gtest/gtest.h>

namespace mln::demix {
namespace {

using K = StemKind::Kind;

TEST(StemKindFromName, KnowsTheUsualNamesInAnyCase) {
  const struct {
    const char* name;
    StemKind expected;
  } cases[] = {
      {"Bass", {K::Bass, {}}},         {"VOCALS", {K::Vocals, {}}},  {"drums", {K::Drums, {}}},
      {"Other", {K::Other, {}}},       {"guitar", {K::Guitar, {}}},  {"Keys", {K::Piano, {}}},
      {"keyboard", {K::Piano, {}}},    {"piano", {K::Piano, {}}},
      {"Bass guitar", {K::Custom, "Bass guitar"}}, {"", {K::Custom, ""}},
  };
  // The whole name is compared, ignoring case. "Bass guitar" merely contains a known name, so it
  // becomes Custom and keeps its spelling, as does the empty name.
  for (const auto& c : cases) EXPECT_EQ(stem_kind_from_name(c.name), c.expected) << c.name;
}

TEST(BuildSeparatedStems, LevelsAreRelativeToTheLoudestStem) {
  std::vector<NamedFrames> targets;
  targets.emplace_back("bass", std::vector<StereoFrame>(4, {0.5f, 0.5f}));
  targets.emplace_back("other", std::vector<StereoFrame>(4, {0.25f, 0.25f}));
  targets.emplace_back("vocals", std::vector<StereoFrame>(4));
  auto stems = build_separated_stems(std::move(targets), 4, {});
  ASSERT_TRUE(stems);
  ASSERT_EQ(stems->size(), 3u);
  // Each level is divided by the loudest one: 0.5 / 0.5 = 1, 0.25 / 0.5 = 0.5 and 0 / 0.5 = 0.
  // These values are exact in binary, so exact comparison works.
  EXPECT_EQ((*stems)[0].level, 1.0f);
  EXPECT_EQ((*stems)[1].level, 0.5f);
  EXPECT_EQ((*stems)[2].level, 0.0f);
  const pcm::AudioBuffer& bass = (*stems)[0].audio;
  EXPECT_TRUE(bass.layout.is_stereo());
  EXPECT_EQ(bass.sample_rate, 44100u);
  EXPECT_FALSE(bass.planar);
  // Four frames of two interleaved channels make 8 samples.
  EXPECT_EQ(bass.samples, std::vector<float>(8, 0.5f));
}

TEST(BuildSeparatedStems, OneStemIsLevelOneUnlessSilentAndZeroFramesGiveAnEmptyStem) {
  const struct {
    std::vector<StereoFrame> frames;
    std::uint64_t count;
    float level;
    std::size_t samples;
  } cases[] = {
      {std::vector<StereoFrame>(3, {0.1f, -0.2f}), 3, 1.0f, 6},
      {std::vector<StereoFrame>(3), 3, 0.0f, 6},
      {{}, 0, 0.0f, 0},
  };
  for (const auto& c : cases) {
    std::vector<NamedFrames> targets;
    targets.emplace_back("bass", c.frames);
    auto stems = build_separated_stems(std::move(targets), c.count, {});
    ASSERT_TRUE(stems);
    // A lone stem is its own loudest, so its level is 1 however quiet it is. A silent or empty
    // stem would divide 0 by 0, and the expected 0 rules out NaN.
    EXPECT_EQ((*stems)[0].level, c.level);
    // An empty stem is still returned, with its kind and no samples, so callers can count on one
    // stem per target.
    EXPECT_EQ((*stems)[0].audio.samples.size(), c.samples);
    EXPECT_EQ((*stems)[0].kind.kind, K::Bass);
  }
}

TEST(BuildSeparatedStems, CancelledBeforeAStemGivesNoStems) {
  cancel::CancellationToken token;
  token.request_cancel();
  std::vector<NamedFrames> targets;
  targets.emplace_back("bass", std::vector<StereoFrame>(3));
  // The token is cancelled before the call, so the result is an error and not a partial list of
  // stems.
  auto stems = build_separated_stems(std::move(targets), 3, {.token = token});
  ASSERT_FALSE(stems);
  EXPECT_EQ(stems.error().message(), "operation cancelled");
}

}  // namespace
}  // namespace mln::demix
