/*
 * Builds tracks from shared audio buffers and reads single frames back at whole and fractional
 * positions. A source already at the output rate is read in place from the shared buffer, while
 * another rate is converted into prepared frames first; the same sampling function serves both
 * forms and must give the same answers. Sources that cannot play come back as errors, whose
 * wording is checked here too.
 */
#include "core/playback/player_track.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mln::playback {
namespace {

// Samples are interleaved unless planar is set. The default rate equals the output rate used in
// these tests, so the buffer is read in place unless a test passes another rate.
pcm::SharedAudio shared(pcm::ChannelLayout layout, std::vector<float> samples, bool planar = false,
                        std::uint32_t rate = 48000) {
  return pcm::share_audio_buffer(pcm::AudioBuffer{layout, std::move(samples), rate, planar});
}

TEST(PlayerTrack, StereoAtTheOutputRateIsSharedNotCopied) {
  const auto audio = shared(pcm::ChannelLayout::stereo(), {0, 0, 1, 10, 2, 20});
  auto track = player_track_from_shared(audio, 48000);
  ASSERT_TRUE(track);
  ASSERT_NE(track->shared(), nullptr);
  EXPECT_TRUE(track->shared()->audio.same_buffer(audio));
  EXPECT_EQ(track->shared()->reader.mode, ReaderMode::InterleavedStereo);
  // Position 1.5 lies halfway between frames (1, 10) and (2, 20), and linear interpolation gives
  // (1.5, 15).
  EXPECT_EQ(track_sample_at(*track, 1.5), (StereoSample{1.5f, 15.0f}));
}

TEST(PlayerTrack, OtherRatesArePreparedAtTheOutputRate) {
  const auto audio = shared(pcm::ChannelLayout::stereo(), std::vector<float>(2 * 44100, 0.25f),
                            false, 44100);
  auto track = player_track_from_shared(audio, 48000);
  ASSERT_TRUE(track);
  ASSERT_NE(track->prepared(), nullptr);
  // 44100 stereo frames at 44100 Hz last one second, which is 48000 frames at the output rate.
  EXPECT_EQ(track->frame_count(), 48000u);
  EXPECT_NEAR(track_sample_at(*track, 24000.0).left, 0.25f, 1e-3f);
}

TEST(PlayerTrack, PositionsAtAndBeyondTheEnds) {
  const auto audio = shared(pcm::ChannelLayout::mono(), {1, 2, 3});
  const PlayerTrack direct = *player_track_from_shared(audio, 48000);
  const PlayerTrack prepared(PreparedFrames{{1, 2, 3}, {1, 2, 3, 4}});
  EXPECT_EQ(prepared.frame_count(), 3u);  // cut to the shorter side
  // Readable positions run from 0 up to, but not including, the frame count of 3. At 2.5 there is
  // no next frame to mix in, so the last one is held. Negative zero must count as position 0, so
  // the check has to compare values and not the sign bit.
  for (const PlayerTrack* t : {&direct, &prepared}) {
    EXPECT_EQ(track_sample_at(*t, 2.0).left, 3.0f);  // the last frame
    EXPECT_EQ(track_sample_at(*t, 2.5).left, 3.0f);  // clamped past it
    EXPECT_EQ(track_sample_at(*t, 3.0).left, 0.0f);  // frame count: silence
    EXPECT_EQ(track_sample_at(*t, -0.5).left, 0.0f);
    EXPECT_EQ(track_sample_at(*t, std::nan("")).left, 0.0f);
    EXPECT_EQ(track_sample_at(*t, std::numeric_limits<double>::infinity()).left, 0.0f);
    EXPECT_EQ(track_sample_at(*t, -0.0).left, 1.0f);
  }
}

TEST(PlayerTrack, DownmixWeightsAndPlanarLayouts) {
  // 5 interleaved channels: left = mean of 0, 2, 4; right = mean of 1, 3.
  const auto five = shared(pcm::ChannelLayout::multichannel(5), {1, 2, 3, 4, 5});
  const auto t5 = *player_track_from_shared(five, 48000);
  const StereoSample s = track_sample_at(t5, 0.0);
  EXPECT_FLOAT_EQ(s.left, 3.0f);
  EXPECT_FLOAT_EQ(s.right, 3.0f);

  // Planar Multichannel(2) of 7 samples: 3 frames; right reads samples 3..5.
  const auto planar = shared(pcm::ChannelLayout::multichannel(2), {0, 1, 2, 30, 31, 32, 99}, true);
  const auto tp = *player_track_from_shared(planar, 48000);
  EXPECT_EQ(tp.frame_count(), 3u);
  EXPECT_EQ(tp.shared()->reader.mode, ReaderMode::PlanarStereo);
  EXPECT_EQ(track_sample_at(tp, 2.0), (StereoSample{2.0f, 32.0f}));
}

// Both sources fail when the track is built and return an error, so no track exists that could be
// sampled.
TEST(PlayerTrack, SourcesThatCannotPlay) {
  auto rate0 = player_track_from_shared(shared(pcm::ChannelLayout::mono(), {1}, false, 0), 48000);
  ASSERT_FALSE(rate0);
  EXPECT_EQ(rate0.error().message(), "unsupported sample rate: 0");
  auto none = player_track_from_shared(shared(pcm::ChannelLayout::multichannel(0), {1}), 48000);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(),
            "unsupported channel layout: playback needs at least one source channel");
}

TEST(PlaybackError, MessagesAndControllerTexts) {
  EXPECT_EQ(PlaybackError::start_timeout(5000).message(), "audio stream start timed out after 5000 ms");
  EXPECT_EQ(PlaybackError::allocation_failed("left playback channel", 8).message(),
            "audio allocation failed for left playback channel (8 bytes requested)");
  // Device and stream errors get a longer lead-in for the controller, while invalid input keeps
  // the same prefix as its plain message.
  EXPECT_EQ(playback_error_text(PlaybackError::device("gone")), "Audio output device error: gone");
  EXPECT_EQ(playback_error_text(PlaybackError::stream("x")), "Audio output stream error: x");
  EXPECT_EQ(playback_error_text(PlaybackError::invalid_input("y")), "invalid input: y");
}

}  // namespace
}  // namespace mln::playback
