// The five track forms, paged tracks and live track replacement.
#include <gtest/gtest.h>

#include "core/playback/playback_renderer.hpp"
#include "core/playback/tests/renderer_fixtures.hpp"
#include "core/playback/track_source.hpp"

namespace mln::playback {
namespace {

using namespace test;

// Sample i holds i x 0.001, so frame f has 0.002f on the left and 0.002f + 0.001 on the right.
// Each value reveals its frame and side. A rate of 0 is accepted here so that tests can build a
// buffer the conversion must refuse.
pcm::AudioBuffer stereo_buffer(std::uint32_t rate, std::size_t frames) {
  pcm::AudioBuffer b{pcm::ChannelLayout::stereo(), std::vector<float>(2 * frames), rate, false};
  for (std::size_t i = 0; i < b.samples.size(); ++i) b.samples[i] = static_cast<float>(i) * 0.001f;
  return b;
}

TEST(TrackSource, OwnedBuffersAtTheOutputRateAreKeptAndOthersPrepared) {
  pcm::AudioBuffer owned = stereo_buffer(kRate, 100);
  // Moving a vector hands over its heap block, so finding the same address after the build proves
  // the samples were not copied.
  const float* data = owned.samples.data();
  std::vector<OwnedTrack> items;
  items.push_back({"bass", std::move(owned)});
  auto tracks = build_player_tracks(OwnedTracks{std::move(items)}, kRate);
  ASSERT_TRUE(tracks);
  ASSERT_NE((*tracks)[0].owned(), nullptr);
  EXPECT_EQ((*tracks)[0].owned()->buffer.samples.data(), data);  // not copied
  // Halfway between frame 1 (0.002) and frame 2 (0.004) on the left, which interpolates to 0.003.
  EXPECT_NEAR(track_sample_at((*tracks)[0], 1.5).left, 0.003f, 1e-7f);
  EXPECT_NEAR(track_sample_at((*tracks)[0], 1.5).right, 0.004f, 1e-7f);

  std::vector<OwnedTrack> copied;
  copied.push_back({std::nullopt, stereo_buffer(kRate, 100)});
  auto prepared = build_player_tracks(OwnedPrepared{std::move(copied)}, kRate);
  ASSERT_TRUE(prepared);
  ASSERT_NE((*prepared)[0].prepared(), nullptr);  // prepared even at the same rate
  EXPECT_EQ((*prepared)[0].frame_count(), 100u);
  EXPECT_NEAR(track_sample_at((*prepared)[0], 1.0).right, 0.003f, 1e-7f);

  std::vector<OwnedTrack> other_rate;
  other_rate.push_back({std::nullopt, stereo_buffer(44100, 441)});
  auto resampled = build_player_tracks(OwnedTracks{std::move(other_rate)}, kRate);
  ASSERT_TRUE(resampled);
  EXPECT_NE((*resampled)[0].prepared(), nullptr);
  // 441 frames at 44100 Hz last 10 ms, which is 480 frames at 48000 Hz.
  EXPECT_EQ((*resampled)[0].frame_count(), 480u);
}

TEST(TrackSource, SharedProvidedAndReadyForms) {
  const pcm::SharedAudio audio = pcm::share_audio_buffer(stereo_buffer(kRate, 10));
  auto shared = build_player_tracks(SharedTracks{{PlaybackTrack{"mix", audio}}}, kRate);
  ASSERT_TRUE(shared);
  ASSERT_NE((*shared)[0].shared(), nullptr);
  // The track refers to the very buffer that was passed in, since its rate already matches the
  // output.
  EXPECT_TRUE((*shared)[0].shared()->audio.same_buffer(audio));

  auto provided = build_player_tracks(ProvidedTracks{{PlaybackTrack{std::nullopt, audio}}}, kRate);
  ASSERT_TRUE(provided);
  // Unlike the shared form above, the provided form is prepared even though the rate matches.
  EXPECT_NE((*provided)[0].prepared(), nullptr);

  std::vector<PreparedFrames> ready;
  // The sides differ in length, 3 against 2, and the frame count follows the shorter one, so no
  // read runs past the end of a side.
  ready.push_back(PreparedFrames{{1, 2, 3}, {4, 5}});
  auto frames = build_player_tracks(ReadyFrames{std::move(ready)}, kRate);
  ASSERT_TRUE(frames);
  EXPECT_EQ((*frames)[0].frame_count(), 2u);
}

TEST(TrackSource, TheFirstFailureEndsTheBuild) {
  pcm::AudioBuffer silent_rate = stereo_buffer(0, 10);
  const pcm::SharedAudio good = pcm::share_audio_buffer(stereo_buffer(kRate, 10));
  const pcm::SharedAudio bad = pcm::share_audio_buffer(std::move(silent_rate));
  // The good track comes first, so the failure has to discard a track that was already built.
  const std::vector<PlaybackTrack> list{{std::nullopt, good}, {std::nullopt, bad}};
  auto tracks = build_player_tracks(std::span<const PlaybackTrack>(list), kRate);
  ASSERT_FALSE(tracks);
  // The error carries the offending rate, here 0.
  EXPECT_EQ(tracks.error(), PlaybackError::unsupported_sample_rate(0));

  std::vector<OwnedTrack> owned;
  owned.push_back({std::nullopt, stereo_buffer(0, 10)});
  EXPECT_FALSE(build_player_tracks(OwnedTracks{std::move(owned)}, kRate));
}

// Frames 0..10 in page 0 and 11..21 in page 1 (pages of 11 frames).
TrackPage page_of(std::uint64_t index, std::uint64_t page_frames) {
  // Samples are interleaved, two per frame. Frame j of page 1 holds index 11 + j scaled by
  // kIndexScale, and the right side is its negative, so a misplaced page or a swapped side shows
  // up in the value.
  TrackPage p{std::vector<float>(2 * page_frames), index};
  for (std::uint64_t j = 0; j < page_frames; ++j) {
    p.samples[2 * j] = static_cast<float>(index * page_frames + j) * kIndexScale;
    p.samples[2 * j + 1] = -p.samples[2 * j];
  }
  return p;
}

TEST(PagedTrack, MissingNeighbourFramesAreNotInterpolated) {
  auto [track, loader] = make_paged_track(100, 11);
  ASSERT_TRUE(deliver_page(loader, page_of(0, 11)));
  PagedSource& paged = *track.paged();
  EXPECT_EQ(track_sample_at(track, 10.0), (StereoSample{}));  // not taken in yet
  // Takes in the delivered page and also posts the page needed at this position for the loader to
  // read. Delivery alone does not make a page audible.
  request_pages(paged, 0.0);
  EXPECT_EQ(loader.page_request->load(), 0u);
  EXPECT_EQ(frame_of(track_sample_at(track, 10.5).left), 10.0f);  // frame 11 missing
  EXPECT_TRUE(paged_ready(paged, 10.0));
  // Position 10.5 needs frames 10 and 11, and frame 11 is in the missing page, so it is not ready
  // although a sample can be read there.
  EXPECT_FALSE(paged_ready(paged, 10.5));
  EXPECT_TRUE(paged_ready(paged, 100.0));  // past the end
  EXPECT_EQ(track_sample_at(track, 11.0), (StereoSample{}));

  ASSERT_TRUE(deliver_page(loader, page_of(1, 11)));
  request_pages(paged, 12.0);
  // Position 12 lies in page 1, as 12 / 11 rounds down to 1.
  EXPECT_EQ(loader.page_request->load(), 1u);
  // With both pages present, interpolation works across the page border: halfway between 10 and
  // 11.
  EXPECT_EQ(frame_of(track_sample_at(track, 10.5).left), 10.5f);
  // A page for slot 0 of a later round replaces page 0.
  ASSERT_TRUE(deliver_page(loader, page_of(4, 11)));
  // Frame 44 is the first of page 4 (44 / 11), which uses the same slot as page 0.
  request_pages(paged, 44.0);
  // The displaced page comes back to the loader's side to be reclaimed there, so the reading side
  // does not have to free it.
  EXPECT_EQ(sync::reclaim_leases(loader.slots[0]), 1u);
  // Frame 3 belonged to page 0, so it reads as silence again.
  EXPECT_EQ(track_sample_at(track, 3.0), (StereoSample{}));
  EXPECT_EQ(frame_of(track_sample_at(track, 44.0).left), 44.0f);
}

TEST(PagedTrack, AMissingPageHoldsThePlayheadInSilence) {
  auto [track, loader] = make_paged_track(1000, 256);
  std::vector<PlayerTrack> tracks;
  tracks.push_back(std::move(track));
  RendererOptions options;
  // Track 0 may be replaced, with a crossfade of 4 frames.
  options.replacement = TrackReplacementOptions{0, 4};
  BuiltRenderer b = build_renderer(std::move(tracks), kRate, playing_settings(), 0, options);
  // A paged track selects the Paged mode even though a crossfade was asked for.
  ASSERT_EQ(b.renderer.replacement_mode, ReplacementMode::Paged);
  const Block out = render(b.renderer, 64);
  for (float v : out.left) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(played(b), 0u);
  EXPECT_FALSE(sync::read_playhead(*b.controls.report).audible);

  ASSERT_TRUE(deliver_page(loader, page_of(0, 256)));
  ASSERT_TRUE(deliver_page(loader, page_of(1, 256)));
  const Block heard = render(b.renderer, 64);
  // Frame 5 comes out at index 5, so the wait used up no frames and playback starts where it was
  // held.
  EXPECT_EQ(frame_of(heard.left[5]), 5.0f);
  EXPECT_EQ(played(b), 64u);
  EXPECT_TRUE(sync::read_playhead(*b.controls.report).audible);
}

// The crossfade length is in frames. The level picks the constant value that tells the old track
// from the new one.
BuiltRenderer replaceable(float value, bool playing, std::uint64_t crossfade) {
  RendererOptions options;
  options.replacement = TrackReplacementOptions{0, crossfade};
  TransportSettings s;
  s.playing = playing;
  return build_renderer(tracks_of(constant_track(1000, value)), kRate, s, 0, options);
}

TEST(TrackReplacement, WhilePausedTheTrackIsSwappedWithoutCrossfade) {
  BuiltRenderer b = replaceable(0.25f, false, 4);
  ASSERT_TRUE(sync::lease_mailbox_publish(*b.controls.replacement_tracks, constant_track(2000, 0.5f)));
  // A paused render still takes in the published track, which is how the swap happens without any
  // sound.
  render(b.renderer, 8);
  EXPECT_EQ(b.renderer.tracks[0].frame_count(), 2000u);
  // The transport's length follows the new track; left at 1000 it would end playback halfway
  // through.
  EXPECT_EQ(b.renderer.length_frames, 2000u);
  EXPECT_FALSE(b.renderer.outgoing_lease);
  EXPECT_EQ(sync::reclaim_leases(*b.controls.replacement_tracks), 1u);  // the old track came back
}

TEST(TrackReplacement, ACrossfadeOfFourFramesThenTheOldTrackReturns) {
  BuiltRenderer b = replaceable(0.0f, true, 4);
  // Plays a few frames first, so the replacement arrives while the old track is sounding.
  render(b.renderer, 4);
  ASSERT_TRUE(sync::lease_mailbox_publish(*b.controls.replacement_tracks, constant_track(1000, 1.0f)));
  const Block out = render(b.renderer, 6);
  // The old track is 0 and the new one 1, so the output is the fade weight itself: (k + 1) / 4 for
  // k = 0 to 3. The fourth frame is already fully the new track.
  EXPECT_EQ(out.left[0], 0.25f);
  EXPECT_EQ(out.left[1], 0.5f);
  EXPECT_EQ(out.left[2], 0.75f);
  EXPECT_EQ(out.left[3], 1.0f);
  EXPECT_EQ(out.left[5], 1.0f);
  // The fade ends within this block of 6 frames, and the old track is let go in the same render.
  EXPECT_FALSE(b.renderer.outgoing_lease);
  EXPECT_EQ(sync::reclaim_leases(*b.controls.replacement_tracks), 1u);
}

TEST(TrackReplacement, ATrackSetOfAnotherSizeChangesNothing) {
  RendererOptions options;
  options.studio_stage = true;
  std::vector<PlayerTrack> two;
  two.push_back(constant_track(100, 0.1f));
  two.push_back(constant_track(100, 0.1f));
  BuiltRenderer b = build_renderer(std::move(two), kRate, playing_settings(), 0, options);
  TrackSetReplacement three;
  for (int i = 0; i < 3; ++i) three.replacement_tracks.push_back(constant_track(500, 0.2f));
  ASSERT_TRUE(sync::lease_mailbox_publish(b.controls.studio->replacements, std::move(three)));
  render(b.renderer, 16);
  EXPECT_EQ(b.renderer.length_frames, 100u);
  // The refused set comes back through the same mailbox for the publisher to reclaim, just as a
  // replaced one would.
  EXPECT_EQ(sync::reclaim_leases(b.controls.studio->replacements), 1u);

  // The right size is taken, with its position and new silence regions.
  TrackSetReplacement pair;
  pair.replacement_tracks.push_back(constant_track(500, 0.2f));
  pair.replacement_tracks.push_back(constant_track(500, 0.2f));
  pair.replacement_regions = {{SilenceRegion{0, 500}}};
  // Lies beyond the old length of 100, so it only makes sense once the new tracks and their length
  // of 500 are in place.
  pair.replacement_position = 300;
  ASSERT_TRUE(sync::lease_mailbox_publish(b.controls.studio->replacements, std::move(pair)));
  render(b.renderer, 16);
  EXPECT_EQ(b.renderer.length_frames, 500u);
  // 300 plus the 16 frames just rendered. Had the old position been kept, it would be 32.
  EXPECT_EQ(played(b), 316u);
  EXPECT_EQ(b.renderer.silence_gates[0].regions.size(), 1u);
  // The swap starts a fade-in, and the 16 frames of this block have already used up part of it.
  EXPECT_EQ(b.renderer.studio->fade_in_remaining, b.renderer.studio->fade_in_frames - 16);
}

}  // namespace
}  // namespace mln::playback
