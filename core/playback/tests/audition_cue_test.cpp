/*
 * Drives both ends of the cue path from one thread: a note is published through the producer, then
 * frames are pulled from the mixer and compared with gains worked out by hand. Most cases shorten
 * the crossfade to a few frames, so each step of a ramp can be written down. Cases about which cue
 * is current call the take and crossfade steps directly, because a whole block render would hide
 * the moment of the switch. The last two tests cover refused publishing and the allocation rule.
 */
#include "core/playback/audition_cue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/counting_allocator.hpp"

namespace mln::playback {
namespace {

pcm::SharedAudio note(std::vector<float> samples, std::uint32_t rate) {
  return pcm::share_audio_buffer(pcm::AudioBuffer{pcm::ChannelLayout::mono(), std::move(samples), rate, false});
}

// A mixer with crossfade length L at a rate that is never checked.
CueChannel channel_with_fade(std::uint64_t fade, std::uint32_t rate = 48000) {
  CueChannel ch = make_cue_channel(rate);
  ch.mixer.crossfade_frames = fade;
  // Position equal to length means no crossfade is running, which is the resting state from which
  // a new cue can be taken.
  ch.mixer.crossfade_position = fade;
  return ch;
}

std::vector<float> render(CueMixer& mixer, std::size_t frames, std::vector<float>* right = nullptr) {
  // The buffers start at 9, far outside the output range, so a frame the renderer leaves unwritten
  // fails the comparison instead of passing as silence.
  std::vector<float> l(frames, 9.0f), r(frames, 9.0f);
  render_audition_block(mixer, l, r);
  if (right) *right = r;
  return l;
}

TEST(AuditionCue, CrossfadeLengthFollowsTheRate) {
  // 288 frames at 48000 Hz is 6 ms. At 100 Hz the same 6 ms is only 0.6 of a frame, yet the length
  // is 1, so dividing by it still works.
  EXPECT_EQ(cue_crossfade_frames(48000), 288u);
  EXPECT_EQ(cue_crossfade_frames(8000), 48u);
  EXPECT_EQ(cue_crossfade_frames(100), 1u);
}

TEST(AuditionCue, SilenceWithoutCues) {
  CueChannel ch = make_cue_channel(48000);
  for (float v : render(ch.mixer, 512)) EXPECT_EQ(v, 0.0f);
}

TEST(AuditionCue, FirstNoteFadesInOverTheCrossfade) {
  CueChannel ch = channel_with_fade(4);
  ASSERT_TRUE(start_cue(ch.producer, note(std::vector<float>(100, 1.0f), 48000)));
  const auto out = render(ch.mixer, 6);
  // The gain is (k + 1) / L: with L = 4 the first frame already sounds at 1/4 and the fourth
  // reaches full level.
  const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f};
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(out[i], cue_gain * expected[i]) << i;
}

TEST(AuditionCue, EndFadeAndShortCues) {
  // Every cue fades out linearly over its last L frames, reaching 1/L.
  CueChannel ch = channel_with_fade(4);
  ch.mixer.crossfade_position = 4;
  ASSERT_TRUE(start_cue(ch.producer, note(std::vector<float>(8, 1.0f), 48000)));
  auto out = render(ch.mixer, 10);
  // With 8 samples and L = 4 the two ramps do not overlap: frame 4 has 4 frames left (4/4), frame
  // 7 has one left (1/4), and frame 8 is past the end.
  EXPECT_FLOAT_EQ(out[4], cue_gain * 1.0f);
  EXPECT_FLOAT_EQ(out[7], cue_gain * 0.25f);
  EXPECT_EQ(out[8], 0.0f);

  // A cue shorter than L starts attenuated: its first frame is scaled by N/L.
  CueChannel shorter = channel_with_fade(4);
  ASSERT_TRUE(start_cue(shorter.producer, note({1.0f, 1.0f}, 48000)));
  Cue& current = shorter.mixer.current;
  take_latest_cue(shorter.mixer);
  const CueFrame first = next_cue_frame(current, 4);
  EXPECT_FLOAT_EQ(first.envelope, 0.5f);
  next_cue_frame(current, 4);
  EXPECT_EQ(next_cue_frame(current, 4), CueFrame{});  // ended: released
  EXPECT_FALSE(current.active());
}

TEST(AuditionCue, SamplesAreCleanedAndClamped) {
  CueChannel ch = channel_with_fade(1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  ASSERT_TRUE(start_cue(ch.producer, note({nan, inf, 1.7f, -3.0f, 0.5f, 0.5f}, 48000)));
  // With L = 1 the fades are over within a frame, so only the sample handling shows: NaN and
  // infinity turn into 0, while 1.7 and -3.0 come out as full scale times the 0.35 gain.
  const auto out = render(ch.mixer, 4);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_FLOAT_EQ(out[2], 0.35f);
  EXPECT_FLOAT_EQ(out[3], -0.35f);
}

TEST(AuditionCue, NewCueWaitsForARunningCrossfadeAndTheNewestWins) {
  CueChannel ch = channel_with_fade(4);
  ASSERT_TRUE(start_cue(ch.producer, note(std::vector<float>(100, 1.0f), 48000)));
  render(ch.mixer, 2);  // crossfade from silence half done
  ASSERT_TRUE(start_cue(ch.producer, note(std::vector<float>(100, -1.0f), 48000)));
  ASSERT_TRUE(start_cue(ch.producer, note(std::vector<float>(100, 0.5f), 48000)));  // replaces the second
  take_latest_cue(ch.mixer);  // the current one has no outgoing: takes the newest at once
  EXPECT_TRUE(ch.mixer.outgoing.active());
  // The four notes have different constant values, so the first sample of the source tells which
  // one is current.
  EXPECT_FLOAT_EQ(track_sample_at(*ch.mixer.current.lease.value()->source, 0).left, 0.5f);

  // While that crossfade runs, a newer cue waits until k reaches L.
  ASSERT_TRUE(start_cue(ch.producer, note(std::vector<float>(100, -0.25f), 48000)));
  take_latest_cue(ch.mixer);
  EXPECT_FLOAT_EQ(track_sample_at(*ch.mixer.current.lease.value()->source, 0).left, 0.5f);
  // Four frames are the whole crossfade. The waiting cue can be taken only once the outgoing one
  // has been released.
  for (int i = 0; i < 4; ++i) crossfade_cue_frame(ch.mixer);
  EXPECT_FALSE(ch.mixer.outgoing.active());  // crossfade over: released
  take_latest_cue(ch.mixer);
  EXPECT_FLOAT_EQ(track_sample_at(*ch.mixer.current.lease.value()->source, 0).left, -0.25f);
}

TEST(AuditionCue, EmptyCueFadesTheSoundingCueOut) {
  CueChannel ch = channel_with_fade(4);
  ASSERT_TRUE(start_cue(ch.producer, note(std::vector<float>(100, 1.0f), 48000)));
  render(ch.mixer, 8);
  ASSERT_TRUE(publish_cue(ch.producer, AuditionCue{}));
  const auto out = render(ch.mixer, 8);
  // The empty cue is crossfaded to like a note, so the old one keeps 1 - (k + 1) / 4 of its level.
  const float expected[] = {0.75f, 0.5f, 0.25f, 0.0f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], cue_gain * expected[i]) << i;
  EXPECT_FALSE(ch.mixer.current.active());
  EXPECT_FALSE(ch.mixer.outgoing.active());
  EXPECT_EQ(out[4], 0.0f);  // stopped early
}

TEST(AuditionCue, SecondNoteReplacesTheFirstWithinTheLevel) {
  CueChannel ch = make_cue_channel(48000);
  std::vector<float> tone(48000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = std::sin(0.05f * static_cast<float>(i));
  ASSERT_TRUE(start_cue(ch.producer, note(tone, 48000)));
  float peak = 0.0f;
  // The second note, published after block 9, sounds from block 10, and its 288-frame crossfade
  // runs on into block 11.
  for (int block = 0; block < 20; ++block) {  // 100 ms in 240-frame blocks
    std::vector<float> r;
    for (float v : render(ch.mixer, 240, &r)) peak = std::max(peak, std::abs(v));
    if (block == 9) {
      ASSERT_TRUE(start_cue(ch.producer, note(tone, 48000)));
    }
  }
  EXPECT_LE(peak, cue_gain + 1e-6f);
}

TEST(AuditionCue, RateMismatchAndClosedOutput) {
  CueChannel ch = make_cue_channel(48000);
  auto mismatch = start_cue(ch.producer, note({1.0f}, 44100));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().message(), "invalid input: cue rate differs from the output");
  { CueMixer gone = std::move(ch.mixer); }
  // The mixer was destroyed at the end of the scope above, and the receiving end with it, so
  // publishing has to report the closure.
  auto closed = start_cue(ch.producer, note({1.0f}, 48000));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message(), "audio stream error: the cue output has closed");
}

// The audio side never allocates or frees, through taking, crossfading,
// ending and releasing cues.
TEST(AuditionCue, AudioSideNeverAllocatesOrFrees) {
  CueChannel ch = channel_with_fade(16);
  std::vector<float> l(64), r(64);
  for (int round = 0; round < 10; ++round) {
    ASSERT_TRUE(start_cue(ch.producer, note(std::vector<float>(40, 0.5f), 48000)));
    if (round % 3 == 2) {
      ASSERT_TRUE(publish_cue(ch.producer, AuditionCue{}));
    }
    // Counting starts after publishing, since building the note allocates on the publishing side.
    // The two blocks hold 128 frames, enough for a 40-frame cue to be taken, faded, ended and
    // released inside the counted region.
    test::AllocationCounter counter;
    render_audition_block(ch.mixer, l, r);
    render_audition_block(ch.mixer, l, r);
    EXPECT_EQ(counter.allocations(), 0u) << round;
    EXPECT_EQ(counter.frees(), 0u) << round;
  }
}

}  // namespace
}  // namespace mln::playback
