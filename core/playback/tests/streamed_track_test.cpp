// Tracks converted to the output rate while they play.
#include "core/playback/streamed_track.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <thread>

#include "core/playback/playback_renderer.hpp"
#include "core/playback/tests/renderer_fixtures.hpp"
#include "core/playback/track_source.hpp"

namespace mln::playback {
namespace {

using namespace test;

// Two tones, one per side, so a misplaced or swapped frame shows.
pcm::SharedAudio tones(std::uint32_t rate, std::size_t frames) {
  pcm::AudioBuffer b{pcm::ChannelLayout::stereo(), std::vector<float>(2 * frames), rate, false};
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    b.samples[2 * i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 220.0 * t));
    b.samples[2 * i + 1] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 331.0 * t));
  }
  return pcm::share_audio_buffer(std::move(b));
}

const StreamedFrames& frames_of(const PlayerTrack& track) { return *track.streamed()->frames; }

TEST(StreamedTrack, MatchesTheWholeConversionFromAnyStart) {
  const pcm::SharedAudio audio = tones(44100, 5 * 44100 + 123);
  auto whole = prepare_player_track(audio.buffer(), 48000);
  ASSERT_TRUE(whole);
  // From the start the pass is the whole conversion itself; from later ones
  // it primes on the frames before, so only rounding may differ.
  for (const auto& [start, tolerance] : {std::pair{std::uint64_t{0}, 0.0f}, std::pair{std::uint64_t{100000}, 1e-5f},
                                        std::pair{std::uint64_t{239999}, 1e-5f}}) {
    SCOPED_TRACE(start);
    auto track = stream_player_track(audio, 48000, start);
    ASSERT_TRUE(track);
    ASSERT_NE(track->streamed(), nullptr);
    EXPECT_EQ(track->frame_count(), whole->left.size());
    wait_until_streamed(frames_of(*track));
    const StreamedFrames& f = frames_of(*track);
    float worst = 0.0f;
    for (std::size_t k = 0; k < f.frame_count; ++k) {
      worst = std::max({worst, std::abs(f.left[k] - whole->left[k]), std::abs(f.right[k] - whole->right[k])});
    }
    EXPECT_LE(worst, tolerance);
  }
}

TEST(StreamedTrack, TheControllersTracksAtAnotherRateStreamAndTheRestIsShared) {
  const pcm::SharedAudio other = tones(44100, 44100);
  const pcm::SharedAudio same = tones(kRate, 100);
  auto tracks = build_player_tracks(SharedTracks{{PlaybackTrack{"mix", other}, PlaybackTrack{"bass", same}}}, kRate);
  ASSERT_TRUE(tracks);
  ASSERT_NE((*tracks)[0].streamed(), nullptr);
  EXPECT_EQ((*tracks)[0].frame_count(), 48000u);
  EXPECT_NE((*tracks)[1].shared(), nullptr);

  auto bad = build_player_tracks(
      SharedTracks{{PlaybackTrack{"mix", pcm::share_audio_buffer(pcm::AudioBuffer{pcm::ChannelLayout::mono(), {1}, 0, false})}}},
      kRate);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, PlaybackError::Kind::UnsupportedSampleRate);
}

// A streamed track with no filler: the test marks its blocks by hand.
PlayerTrack hand_streamed(std::uint64_t frames, std::uint64_t block) {
  std::shared_ptr<StreamedFrames> f = make_streamed_frames(frames, block);
  for (std::uint64_t k = 0; k < frames; ++k) {
    f->left[k] = static_cast<float>(k) * kIndexScale;
    f->right[k] = -f->left[k];
  }
  return PlayerTrack(StreamedSource{std::move(f), nullptr});
}

TEST(StreamedTrack, FramesNotConvertedYetHoldThePlayheadInSilence) {
  std::vector<PlayerTrack> tracks;
  tracks.push_back(hand_streamed(1000, 100));
  tracks.push_back(constant_track(1000, 0.25f));
  BuiltRenderer b = build_renderer(std::move(tracks), kRate, playing_settings(), 250);
  StreamedFrames& f = *b.renderer.tracks[0].streamed()->frames;

  // Nothing plays, not even the other track, and the filler hears where to go.
  const Block waiting = render(b.renderer, 64);
  for (float v : waiting.left) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(played(b), 250u);
  EXPECT_FALSE(sync::read_playhead(*b.controls.report).audible);
  EXPECT_EQ(f.wanted_block.load(), 2u);
  // The wait is counted for the controller to tell.
  EXPECT_EQ(b.controls.report->held_frames.load(), 64u);
  EXPECT_EQ(b.controls.report->stand_in_frames.load(), 0u);

  mark_streamed_block(f, 2);
  mark_streamed_block(f, 3);
  const Block heard = render(b.renderer, 64);
  EXPECT_EQ(frame_of(heard.left[5] - 0.25f), 255.0f);
  EXPECT_EQ(played(b), 314u);
  EXPECT_TRUE(sync::read_playhead(*b.controls.report).audible);

  // Block 3 ends at 400: the renderer stops at the first missing frame, and
  // the interpolation at 399.x needs frame 400 too.
  render(b.renderer, 100);
  EXPECT_EQ(played(b), 399u);
  EXPECT_FALSE(streamed_ready(f, 399.5));
  EXPECT_TRUE(streamed_ready(f, 1000.0));  // past the end
}

TEST(StreamedTrack, ASeekIsConvertedBeforeTheRestAndDroppingTheTrackStopsTheFiller) {
  // Ten minutes at 22.05 kHz: far more than the filler does before it hears
  // of the seek, so the blocks at the seek come before the ones on the way.
  const pcm::SharedAudio audio = tones(22050, 600 * 22050);
  auto track = stream_player_track(audio, kRate, 0);
  ASSERT_TRUE(track);
  StreamedFrames& f = const_cast<StreamedFrames&>(frames_of(*track));
  const double seek = 500.0 * kRate;
  want_streamed_frames(f, seek);
  while (!streamed_ready(f, seek)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::uint64_t behind = static_cast<std::uint64_t>(300.0 * kRate) / f.block_frames;
  EXPECT_FALSE(streamed_block_done(f, behind));
  // Output frame k stands for source frame (k + 1) / ratio - 255/256.
  const auto k = static_cast<std::size_t>(seek) + 7;
  const double source_frame = static_cast<double>(k + 1) * 22050.0 / kRate - 255.0 / 256.0;
  const double expected = 0.5 * std::sin(2.0 * std::numbers::pi * 220.0 * source_frame / 22050.0);
  EXPECT_NEAR(f.left[k], expected, 1e-3);

  const std::weak_ptr<StreamedFrames> left_behind = track->streamed()->frames;
  std::optional<PlayerTrack> last(std::move(*track));
  last.reset();  // joins the filler long before it is done
  EXPECT_TRUE(left_behind.expired());
}

}  // namespace
}  // namespace mln::playback

namespace mln::playback {
namespace {

using namespace test;

// A streamed track over a source at half the output rate whose frames k
// hold k: the stand-in reads source frame position / 2.
PlayerTrack streamed_with_source(std::uint64_t frames, std::uint64_t block) {
  PlayerTrack track = hand_streamed(frames, block);
  StreamedFrames& f = *track.streamed()->frames;
  pcm::AudioBuffer source{pcm::ChannelLayout::mono(), std::vector<float>(frames / 2), kRate / 2, false};
  for (std::size_t k = 0; k < source.samples.size(); ++k) source.samples[k] = static_cast<float>(k) * kIndexScale;
  f.source_reader = direct_reader_for(source);
  f.source = pcm::share_audio_buffer(std::move(source));
  f.source_step = 0.5;
  return track;
}

TEST(StreamedTrack, LateFramesPlayFromTheSourceAndAreCounted) {
  std::vector<PlayerTrack> tracks;
  tracks.push_back(streamed_with_source(1000, 100));
  BuiltRenderer b = build_renderer(std::move(tracks), kRate, playing_settings(), 250);
  StreamedFrames& f = *b.renderer.tracks[0].streamed()->frames;
  mark_streamed_block(f, 3);

  // Block 2 is late: the playhead moves on, the source stands in (frame
  // 260 reads source frame 130), and the converted block plays once due.
  const Block heard = render(b.renderer, 100);
  EXPECT_EQ(played(b), 350u);
  EXPECT_NEAR(frame_of(heard.left[10]), 130.0f, 1e-3f);
  EXPECT_EQ(frame_of(heard.left[60]), 310.0f);
  EXPECT_TRUE(sync::read_playhead(*b.controls.report).audible);
  // Frames 250..299 and 299.x, whose interpolation needs block 2's last.
  EXPECT_EQ(b.controls.report->stand_in_frames.load(), 50u);
  EXPECT_EQ(b.controls.report->held_frames.load(), 0u);
  EXPECT_EQ(f.wanted_block.load(), 2u);  // named at the block start
}

TEST(StreamedTrack, TheFillersTrackStandsInWithItsSource) {
  const pcm::SharedAudio audio = tones(44100, 44100);
  auto track = stream_player_track(audio, 48000, 0);
  ASSERT_TRUE(track);
  const StreamedFrames& f = frames_of(*track);
  ASSERT_TRUE(f.source);
  EXPECT_TRUE(f.source->same_buffer(audio));
  EXPECT_DOUBLE_EQ(f.source_step, 44100.0 / 48000.0);
  EXPECT_TRUE(streamed_playable(f, 47000.0));
}

}  // namespace
}  // namespace mln::playback
