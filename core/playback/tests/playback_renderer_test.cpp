/*
 * Renders short blocks from tracks with known sample values and checks the samples, the reported
 * position and the playing and ended flags. A built renderer comes in two halves: the renderer
 * itself, and the controls through which a test publishes settings, requests seeks and reads the
 * report. What is sent takes effect at the next render call, so the order is publish, render, then
 * check. Index tracks encode the frame number in the sample, which shows exactly which frame was
 * read after a wrap, skip or seek.
 */
#include "core/playback/playback_renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/playback/tests/renderer_fixtures.hpp"

namespace mln::playback {
namespace {

using namespace test;

// The fixture fills its output buffers with 7 before rendering, so zeros here prove that silence
// was written and not that the block was left alone. Playing is requested, yet a length of 0 ends
// playback within the first block.
TEST(PlaybackRenderer, NoTracksEndsAtOnceInSilence) {
  BuiltRenderer b = build_renderer({}, kRate, playing_settings(), 0);
  EXPECT_EQ(b.renderer.length_frames, 0u);
  const Block out = render(b.renderer, 16);
  for (float v : out.left) EXPECT_EQ(v, 0.0f);
  EXPECT_TRUE(b.controls.report->ended.load());
  EXPECT_FALSE(b.controls.report->playing.load());
}

TEST(PlaybackRenderer, SettingsAreSanitisedNotRejected) {
  struct Case {
    const char* name;
    double rate;
    float master;
    // Empty means no gain is given for the track, which then plays at 1.
    std::vector<float> gains;
    std::uint64_t advance;  // after 100 frames
    float sample;           // of a 0.1 track
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The advance is 100 output frames times the rate in force: speed 3 is held to 2 and gives 200,
  // speed 0.1 is raised to 0.25 and gives 25. A gain of 7 is held to 4, so the 0.1 track comes out
  // at 0.4. NaN falls back to 1 for all three settings.
  const Case cases[] = {
      {"speed 3 plays at 2", 3.0, 1.0f, {}, 200, 0.1f},
      {"speed NaN plays at 1", std::nan(""), 1.0f, {}, 100, 0.1f},
      {"speed 0.1 plays at 0.25", 0.1, 1.0f, {}, 25, 0.1f},
      {"master -1 is silent", 1.0, -1.0f, {}, 100, 0.0f},
      {"master NaN is 1", 1.0, nan, {}, 100, 0.1f},
      {"track gain 7 plays at 4", 1.0, 1.0f, {7.0f}, 100, 0.4f},
      {"track gain NaN is 1", 1.0, 1.0f, {nan}, 100, 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransportSettings s = playing_settings();
    s.rate = c.rate;
    s.master_gain = c.master;
    s.track_gains = c.gains;
    BuiltRenderer b = build_renderer(tracks_of(constant_track(4000, 0.1f)), kRate, s, 0);
    const Block out = render(b.renderer, 100);
    EXPECT_EQ(played(b), c.advance);
    // Frame 50 already has the full gain, so settings passed at build time apply without a glide.
    // With the 15 ms constant, a glide from 1 to 4 would have reached only about 1.2 by then.
    EXPECT_FLOAT_EQ(out.left[50], c.sample);
  }
}

// Both gains start at 0.5, so the first track adds a steady 0.05 while the second one climbs.
// After one time constant the second gain is 1 - 0.5/e, about 0.816, and the sum is about 0.132.
TEST(PlaybackRenderer, MissingGainsGlideToOneWithA15msConstant) {
  TransportSettings s = playing_settings();
  s.track_gains = {0.5f, 0.5f};
  std::vector<PlayerTrack> tracks;
  tracks.push_back(constant_track(96000, 0.1f));
  tracks.push_back(constant_track(96000, 0.1f));
  BuiltRenderer b = build_renderer(std::move(tracks), kRate, s, 0);
  s.track_gains = {0.5f};  // the second track's gain is missing
  sync::mailbox_publish(b.controls.settings, s);
  const Block out = render(b.renderer, 720);  // 15 ms
  // The second track has covered 1 - 1/e of its way from 0.5 to 1.
  EXPECT_NEAR(out.left[719], 0.05f + 0.1f * (1.0f - 0.5f * std::exp(-1.0f)), 2e-4f);
  // One second is about 67 time constants, so what is left of the distance is float rounding and
  // not the glide itself.
  render(b.renderer, 48000);
  // In f32 the glide comes to rest within 2e-5 of its target.
  EXPECT_NEAR(render(b.renderer, 1).left[0], 0.15f, 1e-5f);
  // 15 ms at 48 kHz is 720 frames. Applying this step, about 0.00139 of the remaining distance,
  // 720 times covers 1 - 1/e of the way.
  EXPECT_NEAR(gain_ramp_coefficient(kRate), 1.0 - std::exp(-1.0 / 720.0), 1e-9);
}

// An unusable loop leaves plain playback, so 40 advances to 140. The two usable loops are both 100
// frames long, so a block of 100 frames makes one full pass and comes back to its start. For the
// loop cut to 900..1000, that is 950 up to 1000, then 900 up to 950.
TEST(PlaybackRenderer, LoopRegionsThatCannotBeUsedAreIgnored) {
  struct Case {
    const char* name;
    FrameRange loop;
    std::uint64_t start;
    std::uint64_t after_100;
  };
  const Case cases[] = {
      {"end before start", {100, 50}, 40, 140},
      {"start past the material", {2000, 3000}, 40, 140},
      {"end past the material ends at its end", {900, 5000}, 950, 950},
      {"a valid loop wraps", {100, 200}, 150, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransportSettings s = playing_settings();
    s.loop_frames = c.loop;
    BuiltRenderer b = build_renderer(tracks_of(index_track(1000)), kRate, s, c.start);
    render(b.renderer, 100);
    // The reported count is a position in the material, not a running total: it goes back when a
    // loop wraps.
    EXPECT_EQ(played(b), c.after_100);
    // The loop cut to the end of the material must wrap there and not count as reaching the end.
    EXPECT_FALSE(b.controls.report->ended.load());
  }
}

// The fade is 10 frames long, so the gain falls over frames 190 to 199 and rises again from frame
// 100. Both frames at the seam have gain 0, which keeps the jump from 199 to 100 free of a step.
TEST(PlaybackRenderer, LoopEdgeFadeSilencesTheLastFrameAndTheWrappedStart) {
  TransportSettings s = playing_settings();
  s.loop_frames = FrameRange{100, 200};
  s.edge_fade_seconds = 10.0f / kRate;
  // Starting at 180, output index i is frame 180 + i up to index 19, and frame 100 + (i - 20)
  // after the wrap.
  BuiltRenderer b = build_renderer(tracks_of(constant_track(1000, 0.5f)), kRate, s, 180);
  const Block out = render(b.renderer, 40);
  EXPECT_FLOAT_EQ(out.left[0], 0.5f);   // frame 180: outside both fades
  EXPECT_GT(out.left[15], 0.0f);        // frame 195: fading out
  EXPECT_LT(out.left[15], 0.5f);
  EXPECT_EQ(out.left[19], 0.0f);        // frame 199
  EXPECT_EQ(out.left[20], 0.0f);        // wrapped to 100
  EXPECT_GT(out.left[21], 0.0f);
  EXPECT_FLOAT_EQ(out.left[35], 0.5f);  // frame 115
}

TEST(PlaybackRenderer, SeekBeyondTheMaterialLandsOnTheLastFrame) {
  BuiltRenderer b = build_renderer(tracks_of(index_track(1000)), kRate, TransportSettings{}, 0);
  sync::request_seek(*b.controls.report, 1'000'000'000'000ull);
  // A block of zero frames still takes the pending seek, and as nothing advances, the position
  // read next is the landing point itself: length 1000 minus 1.
  render(b.renderer, 0);
  EXPECT_EQ(played(b), 999u);
  EXPECT_EQ(b.renderer.position, 999.0);
}

TEST(PlaybackRenderer, TheEndSilencesTheRestOfTheBlockAndAPlayRestartsAtZero) {
  // Ten frames remain from 990, so the end falls inside the block of 32.
  BuiltRenderer b = build_renderer(tracks_of(constant_track(1000, 0.5f)), kRate, playing_settings(), 990);
  const Block out = render(b.renderer, 32);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out.left[i], 0.5f) << i;
  for (int i = 10; i < 32; ++i) EXPECT_EQ(out.left[i], 0.0f) << i;
  EXPECT_TRUE(b.controls.report->ended.load());
  EXPECT_FALSE(b.controls.report->playing.load());
  // The position rests at the length, 1000, and does not count the 22 silent frames that fill the
  // block.
  EXPECT_EQ(played(b), 1000u);

  render(b.renderer, 8);  // still ended: nothing published
  EXPECT_TRUE(b.controls.report->ended.load());
  // Publishing settings that ask for playing clears the end even when they equal the earlier ones.
  // The count of 4 after four frames shows that the restart was at 0 and not at 1000.
  sync::mailbox_publish(b.controls.settings, playing_settings());
  const Block again = render(b.renderer, 4);
  EXPECT_EQ(again.left[0], 0.5f);
  EXPECT_EQ(played(b), 4u);
  EXPECT_FALSE(b.controls.report->ended.load());
}

TEST(FurtherRendererOptions, AMinimumLengthPlaysOnInSilencePastTheTracks) {
  RendererOptions options;
  options.min_length_ms = 25;  // 1200 frames at 48 kHz
  // The material's length is the larger of the track length and the minimum, here 1200 against
  // 1000. From 990, index 10 is frame 1000: silent, but still part of playback, so the block runs
  // on to 1022.
  BuiltRenderer b = build_renderer(tracks_of(constant_track(1000, 0.5f)), kRate, playing_settings(), 990, options);
  EXPECT_EQ(b.renderer.length_frames, 1200u);
  const Block out = render(b.renderer, 32);
  EXPECT_EQ(out.left[9], 0.5f);
  EXPECT_EQ(out.left[10], 0.0f);
  EXPECT_FALSE(b.controls.report->ended.load());
  EXPECT_EQ(played(b), 1022u);
  // 1022 + 200 would be 1222, so the end at 1200 is crossed and the count stops there.
  render(b.renderer, 200);
  EXPECT_TRUE(b.controls.report->ended.load());
  EXPECT_EQ(played(b), 1200u);
}

// Five tracks at full level add up to 5, and the clamp acts on this sum in both channels.
TEST(PlaybackRenderer, AnOutputSumOfFiveIsClampedToOne) {
  std::vector<PlayerTrack> tracks;
  for (int i = 0; i < 5; ++i) tracks.push_back(constant_track(100, 1.0f));
  BuiltRenderer b = build_renderer(std::move(tracks), kRate, playing_settings(), 0);
  const Block out = render(b.renderer, 4);
  EXPECT_EQ(out.left[0], 1.0f);
  EXPECT_EQ(out.right[3], 1.0f);
}

// The gain published while paused is taken as a target but not approached: the current master gain
// stays at exactly 1, so the glide starts from there once playback resumes.
TEST(PlaybackRenderer, PausedFreezesPositionAndRamps) {
  TransportSettings s;  // paused
  BuiltRenderer b = build_renderer(tracks_of(constant_track(1000, 0.5f)), kRate, s, 10);
  s.master_gain = 0.0f;
  sync::mailbox_publish(b.controls.settings, s);
  const Block out = render(b.renderer, 64);
  for (float v : out.left) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(b.renderer.transport.master.current, 1.0f);
  EXPECT_EQ(played(b), 10u);
}

// From 990, indexes 0 to 9 read frames 990 to 999 and index 10 reads frame 0, with no gap in
// between.
TEST(FurtherRendererOptions, RepeatGoesOnFromZeroAndNeverEnds) {
  TransportSettings s = playing_settings();
  s.end_mode = {EndModeTag::Repeat, 0};
  BuiltRenderer b = build_renderer(tracks_of(index_track(1000)), kRate, s, 990);
  const Block out = render(b.renderer, 20);
  EXPECT_EQ(frame_of(out.left[9]), 999.0f);
  EXPECT_EQ(frame_of(out.left[10]), 0.0f);
  EXPECT_EQ(frame_of(out.left[19]), 9.0f);
  // These 5120 frames pass the end of the 1000-frame track five more times, and none of the passes
  // may set the ended flag.
  for (int i = 0; i < 10; ++i) render(b.renderer, 512);
  EXPECT_FALSE(b.controls.report->ended.load());
  EXPECT_TRUE(b.controls.report->playing.load());
}

// With an end at 500 and a fade of 100 frames, the level starts to drop at frame 400 and reaches 0
// at frame 499. From 390, 110 of the 120 frames are played, so the count stops at 500.
TEST(FurtherRendererOptions, EndAtFrameFadesOutAndStaysEnded) {
  TransportSettings s = playing_settings();
  s.end_mode = {EndModeTag::EndAtFrame, 500};
  s.edge_fade_seconds = 100.0f / kRate;
  BuiltRenderer b = build_renderer(tracks_of(constant_track(1000, 0.5f)), kRate, s, 390);
  const Block out = render(b.renderer, 120);
  EXPECT_EQ(out.left[9], 0.5f);   // frame 399
  EXPECT_LT(out.left[10], 0.5f);  // frame 400
  EXPECT_GT(out.left[10], 0.49f);
  EXPECT_EQ(out.left[109], 0.0f);  // frame 499
  for (int i = 110; i < 120; ++i) EXPECT_EQ(out.left[i], 0.0f);
  EXPECT_TRUE(b.controls.report->ended.load());
  EXPECT_EQ(played(b), 500u);

  // Unlike the natural end of the material, where a new play restarts at 0, this end holds against
  // both a publish and a seek while the end mode stays set.
  sync::mailbox_publish(b.controls.settings, s);  // playing again
  sync::request_seek(*b.controls.report, 10);     // a seek does not clear it either
  const Block after = render(b.renderer, 16);
  for (float v : after.left) EXPECT_EQ(v, 0.0f);
  EXPECT_TRUE(b.controls.report->ended.load());
}

// The skip is half open: frame 99 is the last one heard before it and frame 200 the first one
// after, so a seek to 150 moves forward to 200.
TEST(FurtherRendererOptions, SkipRegionIsJumpedOverAndSeeksIntoItLandAtItsEnd) {
  TransportSettings s = playing_settings();
  s.skip_frames = FrameRange{100, 200};
  BuiltRenderer b = build_renderer(tracks_of(index_track(1000)), kRate, s, 95);
  const Block out = render(b.renderer, 10);
  EXPECT_EQ(frame_of(out.left[4]), 99.0f);
  EXPECT_EQ(frame_of(out.left[5]), 200.0f);

  sync::request_seek(*b.controls.report, 150);
  const Block after = render(b.renderer, 2);
  EXPECT_EQ(frame_of(after.left[0]), 200.0f);

  // A fractional position just before the skip never reads into it.
  s.rate = 0.5;
  sync::mailbox_publish(b.controls.settings, s);
  // At half speed the second output frame sits at 99.5. Plain interpolation would mix in frame
  // 100, the first skipped one, and give 99.5 instead of 99.
  sync::request_seek(*b.controls.report, 99);
  const Block slow = render(b.renderer, 2);
  EXPECT_EQ(frame_of(slow.left[1]), 99.0f);  // position 99.5 reads frame 99 only
}

// The skip leads out of the loop, and the loop's start lies inside the skip again, so no frame can
// be played. The renderer must settle at the loop start, 100, in silence, and neither jump back
// and forth without end nor report an end.
TEST(FurtherRendererOptions, ASkipOverTheLoopStartStaysSilent) {
  TransportSettings s = playing_settings();
  s.skip_frames = FrameRange{0, 1000};
  s.loop_frames = FrameRange{100, 300};
  BuiltRenderer b = build_renderer(tracks_of(constant_track(1000, 0.5f)), kRate, s, 150);
  const Block out = render(b.renderer, 64);
  for (float v : out.left) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(b.renderer.position, 100.0);
  EXPECT_FALSE(b.controls.report->ended.load());
}

// Tracks past the 64th are still accepted; they just get no slot, and the controls have no mailbox
// for them. The renderer's slots and the controls' mailboxes must match in number.
TEST(FurtherRendererOptions, OnlyTheFirst64TracksHaveEffectSlots) {
  std::vector<PlayerTrack> tracks;
  for (int i = 0; i < 70; ++i) tracks.push_back(constant_track(10, 0.0f));
  BuiltRenderer b = build_renderer(std::move(tracks), kRate, TransportSettings{}, 0);
  ASSERT_EQ(b.renderer.track_effect_slots.size(), 64u);
  EXPECT_EQ(b.controls.track_effects.size(), 64u);
  for (const auto& slot : b.renderer.track_effect_slots) EXPECT_TRUE(slot.has_value());
  // A rate the chains cannot take leaves the slots empty.
  std::vector<PlayerTrack> one;
  one.push_back(constant_track(10, 0.0f));
  // At 4000 Hz the slot still exists but holds no chain, and the build itself goes through.
  BuiltRenderer low = build_renderer(std::move(one), 4000, TransportSettings{}, 0);
  ASSERT_EQ(low.renderer.track_effect_slots.size(), 1u);
  EXPECT_FALSE(low.renderer.track_effect_slots[0].has_value());
}

TEST(FurtherRendererOptions, TheSnapshotCarriesTheBlockInstant) {
  BuiltRenderer b = build_renderer(tracks_of(constant_track(1000, 0.5f)), kRate, playing_settings(), 100);
  // The renderer moves into the stage here, so from now on the test reads b.controls only.
  PitchStage stage = attach_pitch_stage(std::move(b.renderer), kRate);
  std::vector<float> l(64), r(64);
  render_entry(stage, l, r, std::nullopt);
  sync::PlayheadSnapshot snap = sync::read_playhead(*b.controls.report);
  EXPECT_FALSE(snap.time_valid);
  EXPECT_EQ(snap.time_ns, 0u);
  // The snapshot holds the position at the start of the block, 100, although 64 frames have been
  // rendered since. The next block therefore reports 164.
  EXPECT_EQ(snap.position, 100.0);
  EXPECT_TRUE(snap.audible);
  EXPECT_TRUE(b.controls.report->first_audible_seen.load());
  EXPECT_EQ(b.controls.report->first_audible_position.load(), 100.0);

  const auto instant = b.controls.report->report_epoch + std::chrono::milliseconds(1);
  render_entry(stage, l, r, instant);
  snap = sync::read_playhead(*b.controls.report);
  EXPECT_TRUE(snap.time_valid);
  EXPECT_EQ(snap.time_ns, 1'000'000u);
  EXPECT_EQ(snap.position, 164.0);
  EXPECT_EQ(b.controls.report->first_audible_position.load(), 100.0);  // written once
  // The sequence rises by two for each published snapshot, so it is 4 after two blocks.
  EXPECT_EQ(b.controls.report->snapshot_sequence.load(), 4u);

  // An instant before the report existed is not valid.
  render_entry(stage, l, r, b.controls.report->report_epoch - std::chrono::seconds(1));
  EXPECT_FALSE(sync::read_playhead(*b.controls.report).time_valid);
}

// The buffers differ in length, and the shorter one sets the frame count: 32 frames are written
// and played, and the left buffer keeps its 7 from index 32 on.
TEST(PitchStage, ShiftsOnlyTheFramesRendered) {
  BuiltRenderer b = build_renderer(tracks_of(constant_track(1000, 0.5f)), kRate, playing_settings(), 0);
  PitchStage stage = attach_pitch_stage(std::move(b.renderer), kRate);
  EXPECT_EQ(stage.pitch_control->load(), 0.0f);
  std::vector<float> l(64, 7.0f), r(32, 7.0f);
  render_entry(stage, l, r);
  EXPECT_EQ(l[31], 0.5f);  // no shift passes the clamped input through
  EXPECT_EQ(l[32], 7.0f);  // beyond the shorter buffer: untouched
  EXPECT_EQ(played(b), 32u);
  // Both shifters must advance by the same number of frames, or the channels would drift apart.
  EXPECT_EQ(stage.left_shifter.write_index, stage.right_shifter.write_index);
}

}  // namespace
}  // namespace mln::playback
