/*
 * Admits lists of silent regions to a renderer before it plays, and checks that the gates built
 * from them mute the right frames. A schedule names tracks by index and gives regions in frames at
 * its own source rate; admission checks it, converts it to the output rate and stores the result
 * in the renderer's gate for that track. Admission has to come before the first rendered frame.
 * While rendering, each gate answers from the play position and from what its last lookup saw, so
 * the tests that use one gate depend on the order of their lookups.
 */
#include "core/playback/silence_schedule.hpp"

#include <gtest/gtest.h>

#include "core/playback/playback_renderer.hpp"
#include "core/playback/tests/renderer_fixtures.hpp"

namespace mln::playback {
namespace {

using namespace test;
using K = SilenceScheduleError::Kind;

// The levels 0.25 and 0.5 add up exactly in binary floating point, so a mixed sample tells which
// track was heard: 0.75 is both, 0.25 the first alone.
BuiltRenderer two_tracks(std::size_t frames = 1000) {
  std::vector<PlayerTrack> tracks;
  tracks.push_back(constant_track(frames, 0.25f));
  tracks.push_back(constant_track(frames, 0.5f));
  return build_renderer(std::move(tracks), kRate, playing_settings(), 0);
}

SilenceSchedule schedule_of(std::uint32_t rate, std::vector<TrackSilence> entries) {
  return SilenceSchedule{rate, std::move(entries)};
}

TEST(SilenceSchedule, AdmissionChecksInOrderAndChangesNothingOnFailure) {
  std::vector<SilenceRegion> many(65536, SilenceRegion{0, 1});
  // The copies are identical and would merge into a single region, so the limit must count regions
  // as given, before merging.
  std::vector<SilenceRegion> one_more(65537, SilenceRegion{0, 1});
  struct Case {
    const char* name;
    SilenceSchedule schedule;
    SilenceScheduleError error;
  };
  std::vector<Case> cases;
  cases.push_back({"65537 regions", schedule_of(kRate, {{0, one_more}}), {K::TooManyRegions, 65537, 65536}});
  // Index 5 in the first entry is out of range too, yet the error names 2: having more entries
  // than tracks is reported before any entry's own index is looked at.
  cases.push_back({"three entries for two tracks",
                   schedule_of(kRate, {{5, {}}, {9, {}}, {0, {}}}),
                   {K::TrackIndexOutOfRange, 2, 2}});
  cases.push_back({"repeated track", schedule_of(kRate, {{1, {{0, 10}}}, {1, {{20, 30}}}}), {K::RepeatedTrack, 1}});
  cases.push_back({"empty region", schedule_of(kRate, {{0, {{5, 5}}}}), {K::InvalidRegion, 0, 5, 5, 1000}});
  // The first region is valid, and the error names region 1. The gates must still be empty
  // afterwards, so a good region ahead of a bad one is not kept.
  cases.push_back({"region past the track", schedule_of(kRate, {{0, {{0, 10}, {5, 1001}}}}),
                   {K::InvalidRegion, 1, 5, 1001, 1000}});
  // The schedule has no entries at all, so the rates are checked even when there is nothing to
  // convert.
  cases.push_back({"source rate 0", schedule_of(0, {}), {K::NonPositiveRates, 0, 48000}});
  cases.push_back({"index past the tracks", schedule_of(kRate, {{2, {{0, 1}}}}), {K::TrackIndexOutOfRange, 2, 2}});
  // Going from rate 1 to 48000 multiplies the end by 48000, which 64 bits cannot hold. The region
  // also lies past the track, but the overflow is what gets reported.
  cases.push_back({"conversion overflow", schedule_of(1, {{0, {{0, UINT64_MAX}}}}), {K::ConversionOverflow}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuiltRenderer b = two_tracks();
    auto r = admit_silence_schedule(b.renderer, std::move(c.schedule));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(b.renderer.silence_gates[0].regions.empty());
    EXPECT_TRUE(b.renderer.silence_gates[1].regions.empty());
  }

  BuiltRenderer b = two_tracks(65536 * 2);
  EXPECT_TRUE(admit_silence_schedule(b.renderer, schedule_of(kRate, {{0, many}})));
  // A second admission is still allowed because nothing has been rendered. The end is exclusive,
  // so 131072 is valid for a track of 131072 frames.
  EXPECT_TRUE(admit_silence_schedule(b.renderer, schedule_of(kRate, {{1, {{10, 65536 * 2}}}})));  // up to the end
  // One rendered frame is enough to close admission; the refused schedule must leave the earlier
  // region of track 1 in place.
  render(b.renderer, 1);
  auto late = admit_silence_schedule(b.renderer, schedule_of(kRate, {{1, {{0, 5}}}}));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), (SilenceScheduleError{K::AfterFirstRender}));
  EXPECT_EQ(b.renderer.silence_gates[1].regions, (std::vector<SilenceRegion>{{10, 65536 * 2}}));
}

TEST(SilenceSchedule, MessagesAreExact) {
  EXPECT_EQ((SilenceScheduleError{K::NonPositiveRates, 0, 48000}).message(),
            "track silence timeline needs positive rates (source 0, output 48000)");
  EXPECT_EQ((SilenceScheduleError{K::InvalidRegion, 0, 5, 5, 1000}).message(),
            "track silence region 0 [5, 5) must be nonempty and within 1000 frames");
  EXPECT_EQ((SilenceScheduleError{K::TooManyRegions, 65537, 65536}).message(),
            "track silence has 65537 regions; the maximum is 65536");
  EXPECT_EQ((SilenceScheduleError{K::RepeatedTrack, 1}).message(), "track silence schedule repeats track 1");
}

TEST(SilenceSchedule, RegionsAreConvertedSortedAndMerged) {
  // Sorted, [0, 10) touches [10, 20) and [15, 30) overlaps it, so the three become [0, 30). The
  // gap from 30 to 40 keeps [40, 50) apart.
  auto merged = prepare_silence_regions({{10, 20}, {0, 10}, {15, 30}, {40, 50}}, 100);
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, (std::vector<SilenceRegion>{{0, 30}, {40, 50}}));

  const std::vector<SilenceRegion> source{{1, 44100}};
  auto converted = convert_silence_regions(source, 44100, 48000);
  ASSERT_TRUE(converted);
  // The start is 1 x 48000 / 44100 = 1.09, which rounds to 1; the end converts exactly to 48000.
  EXPECT_EQ(*converted, (std::vector<SilenceRegion>{{1, 48000}}));
  // Halves round up: 1 x 1 / 2 = 0.5 -> 1.
  auto half = convert_silence_regions(std::vector<SilenceRegion>{{1, 3}}, 2, 1);
  // The end rounds the same way: 3 x 1 / 2 = 1.5 -> 2.
  EXPECT_EQ(*half, (std::vector<SilenceRegion>{{1, 2}}));
}

TEST(SilenceGate, LookupAnswersSilentAndEntered) {
  SilenceGate gate;
  EXPECT_EQ(count_region_starts(gate.regions, 5.0), 0u);
  gate.regions = {{100, 200}};
  EXPECT_EQ(count_region_starts(gate.regions, std::nan("")), 0u);
  struct Step {
    double position;
    bool silent;
    bool entered;
  };
  // The steps share one gate and must run in this order, since entered depends on the lookup
  // before. Regions are half open: 100.0 is silent and 200.0 is not, and 99.5 is not rounded up
  // into the region.
  const Step steps[] = {
      {50.0, false, false}, {99.5, false, false}, {100.0, true, true}, {150.0, true, false},
      {199.9, true, false}, {200.0, false, false}, {300.0, false, false},
      {150.0, true, true},  // back by a loop: entered again
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.position);
    const GateAnswer a = silence_gate_lookup(gate, s.position);
    EXPECT_EQ(a.silent, s.silent);
    EXPECT_EQ(a.entered, s.entered);
  }
  // Forward from 50 straight to 150 crosses the start once.
  clear_gate_lookup(gate);
  // This lookup only places the gate before the region, so its answer is not checked.
  silence_gate_lookup(gate, 50.0);
  EXPECT_TRUE(silence_gate_lookup(gate, 150.0).entered);
  EXPECT_FALSE(silence_gate_lookup(gate, 160.0).entered);
}

TEST(SilenceSchedule, AGatedTrackAddsNothingToTheMix) {
  BuiltRenderer b = two_tracks();
  // Frames 4 to 7 lose the 0.5 of track 1. Frames 3 and 8 are expected at the full 0.75, so the
  // gate cuts hard, with no ramp at either edge.
  ASSERT_TRUE(admit_silence_schedule(b.renderer, schedule_of(kRate, {{1, {{4, 8}}}})));
  const Block out = render(b.renderer, 12);
  EXPECT_EQ(out.left[3], 0.75f);
  EXPECT_EQ(out.left[4], 0.25f);
  EXPECT_EQ(out.left[7], 0.25f);
  EXPECT_EQ(out.left[8], 0.75f);
}

}  // namespace
}  // namespace mln::playback
