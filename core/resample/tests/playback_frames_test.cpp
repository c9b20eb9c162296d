/*
 * Exercises the conversion of a clip into separate left and right sample lists at a playback rate.
 * Most tests build a small source with the helpers below, run it through prepare_playback_frames
 * and compare values, lengths or the exact error. The rest call the parts of that path directly:
 * the source check, the permission to flush, the flush itself and the memory reservations. Many
 * expected numbers follow from one chunk of 4096 input frames and the resampler's habit of holding
 * back its last input frames.
 */
#include "core/resample/playback_frames.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "core/resample/convert.hpp"
#include "core/resample/prepared_buffers.hpp"

namespace mln::resample {
namespace {

using pcm::AudioBuffer;
using pcm::ChannelLayout;

// Samples are read as interleaved frames unless planar is set, in which case each channel's
// samples lie together.
AudioBuffer buffer(ChannelLayout layout, std::vector<float> samples, std::uint32_t rate, bool planar = false) {
  return AudioBuffer{.layout = layout, .samples = std::move(samples), .sample_rate = rate, .planar = planar};
}

// A sine of amplitude 0.5 whose phase advances by step radians per frame, so no sample rate is
// needed.
std::vector<float> tone(std::size_t frames, float step) {
  std::vector<float> v(frames);
  for (std::size_t i = 0; i < frames; ++i) v[i] = 0.5f * std::sin(step * static_cast<float>(i));
  return v;
}

// When both faults are present the rate is the one reported, as the last expectation shows with
// rate 0 and no channels.
TEST(CheckPlaybackSource, RefusesRateZeroAndNoChannels) {
  EXPECT_EQ(check_playback_source(buffer(ChannelLayout::stereo(), {1, 2}, 0)).error(),
            ResampleError::unsupported_sample_rate(0));
  EXPECT_EQ(check_playback_source(buffer(ChannelLayout::multichannel(0), {1, 2}, 44100)).error().message(),
            "unsupported channel layout: playback needs at least one source channel");
  for (ChannelLayout l : {ChannelLayout::mono(), ChannelLayout::stereo(), ChannelLayout::multichannel(1),
                          ChannelLayout::multichannel(7)}) {
    // An empty sample list passes: only the rate and the channel count can cause a refusal here.
    EXPECT_TRUE(check_playback_source(buffer(l, {}, 8000)).has_value());
  }
  // Refused before anything is reserved: the huge output would fail otherwise.
  EXPECT_EQ(prepare_playback_frames(buffer(ChannelLayout::multichannel(0), {}, 0), 48000).error(),
            ResampleError::unsupported_sample_rate(0));
}

TEST(PreparePlaybackFrames, EqualRatesFoldChannelsIntoLeftAndRight) {
  struct Case {
    AudioBuffer source;
    std::vector<float> left, right;
  };
  // Even channels are averaged into left and odd ones into right. With three channels, frame {4,
  // 5, 9} gives left (4 + 9) / 2 = 6.5 and right 5. A single channel feeds both sides, and the
  // fifth sample of the interleaved stereo case is an incomplete frame, which is dropped.
  for (const Case& c : {
           Case{buffer(ChannelLayout::mono(), {0.1f, 0.2f}, 48000), {0.1f, 0.2f}, {0.1f, 0.2f}},
           Case{buffer(ChannelLayout::multichannel(3), {1, 2, 3, 4, 5, 9}, 48000), {2, 6.5f}, {2, 5}},
           Case{buffer(ChannelLayout::stereo(), {1, 2, 3, 4}, 48000, true), {1, 2}, {3, 4}},
           Case{buffer(ChannelLayout::stereo(), {1, 2, 3, 4, 5}, 48000), {1, 3}, {2, 4}},
           Case{buffer(ChannelLayout::multichannel(4), {1, 2, 3, 4, 5, 6, 7, 8}, 48000, true), {3, 4}, {5, 6}},
           Case{buffer(ChannelLayout::multichannel(1), {0.7f}, 48000), {0.7f}, {0.7f}},
       }) {
    const auto r = prepare_playback_frames(c.source, 48000).value();
    // Exact equality is intended: at equal rates the samples must not be altered by any filtering.
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.right, c.right);
  }
}

TEST(PreparePlaybackFrames, OutputLengthIsRoundedUp) {
  struct Case {
    std::size_t frames;
    std::uint32_t from, to;
    std::size_t required;
  };
  // The length is frames x to / from, rounded up: 1 frame gives 1.09 and so 2, 3 frames at half
  // rate give 1.5 and so 2, and 10 frames at a third give 3.33 and so 4. An exact quotient gains
  // no extra frame, and an empty source is a success with empty lists.
  for (const Case& c : {Case{1, 44100, 48000, 2}, Case{44100, 44100, 48000, 48000}, Case{0, 44100, 48000, 0},
                        Case{3, 44100, 22050, 2}, Case{10, 48000, 16000, 4}}) {
    const auto r = prepare_playback_frames(buffer(ChannelLayout::mono(), std::vector<float>(c.frames, 0.3f), c.from),
                                           c.to);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->left.size(), c.required) << c.frames << " " << c.from << " -> " << c.to;
    EXPECT_EQ(r->right.size(), c.required);
  }
}

TEST(PreparePlaybackFrames, OutputRateZeroCountsAsOneHertzAndCannotFlush) {
  // With the rate taken as 1 Hz, 1000 frames need ceil(1000 / 44100) = 1 output frame. One step
  // then spans 44100 input frames, more than a chunk holds, so the chunk emits nothing, and a
  // ratio this small is refused a flush.
  auto r = prepare_playback_frames(buffer(ChannelLayout::mono(), std::vector<float>(1000, 0.3f), 44100), 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "resample failed: resampler produced 0 of 1 required frames");
}

// The streamed result is the whole-clip conversion of the same signal: no
// leading delay, and the frames a flush pushes out are the real ones.
TEST(PreparePlaybackFrames, StreamingMatchesTheWholeClipConversion) {
  struct Case {
    std::size_t frames;
    std::uint32_t from, to;
  };
  for (const Case& c : {Case{8192, 44100, 48000}, Case{10000, 44100, 48000}, Case{9000, 48000, 16000},
                        Case{5000, 22050, 44100}}) {
    const AudioBuffer stereo = [&] {
      // The two sides carry different tones, so swapped or mixed channels would show up as
      // mismatches.
      const auto l = tone(c.frames, 0.03f), r = tone(c.frames, 0.17f);
      std::vector<float> s;
      for (std::size_t i = 0; i < c.frames; ++i) {
        s.push_back(l[i]);
        s.push_back(r[i]);
      }
      return buffer(ChannelLayout::stereo(), s, c.from);
    }();
    const auto prepared = prepare_playback_frames(stereo, c.to).value();
    const auto whole = resample_clip(stereo, c.to).value();
    // Integer ceiling: 8192 x 48000 / 44100 is 8916.5, so 8917 frames are required.
    const std::size_t required = (c.frames * c.to + c.from - 1) / c.from;
    ASSERT_EQ(prepared.left.size(), required);
    // The whole-clip result is interleaved stereo, hence the halving. Its length may be rounded
    // differently, so only the frames present in both are compared.
    const std::size_t common = std::min(required, whole.samples.size() / 2);
    for (std::size_t f = 0; f < common; ++f) {
      ASSERT_NEAR(prepared.left[f], whole.samples[2 * f], 2e-6f) << c.frames << " frame " << f;
      ASSERT_NEAR(prepared.right[f], whole.samples[2 * f + 1], 2e-6f) << c.frames << " frame " << f;
    }
  }
}

// 8192 frames at 44.1 -> 48 kHz: two chunks fall short and the flush
// completes them; 10000 frames are complete after three chunks.
TEST(PreparePlaybackFrames, ChunksAndFlushNeededFor8192And10000Frames) {
  const double ratio = 48000.0 / 44100.0;
  // Counts the frames emitted by a fresh mono resampler after the given number of full chunks.
  // Sample values do not matter, because the count depends only on the ratio and the chunk size.
  auto produced_by = [&](std::size_t chunks) {
    auto r = SincResampler::create({.ratio = ratio, .chunk_frames = kPlaybackChunkFrames, .channels = 1}).value();
    std::vector<float> in(kPlaybackChunkFrames, 0.1f), out(r.output_frames_max());
    const std::span<const float> ins[] = {in};
    const std::span<float> outs[] = {out};
    std::size_t total = 0;
    for (std::size_t k = 0; k < chunks; ++k) total += r.process(ins, outs).value();
    return total;
  };
  // Two chunks let the read position advance 8192 - 258 + 128 = 8062 input frames, about 8775
  // output frames, which is short of 8917. A third chunk brings the total to about 13234.
  EXPECT_LT(produced_by(2), 8917u);  // ceil(8192 x 48000 / 44100)
  EXPECT_GE(produced_by(3), 8917u);
  EXPECT_GE(produced_by(3), 10885u);  // ceil(10000 x 48000 / 44100)
  // 4468 is the output bound of one chunk at this ratio, trunc(4096 x 48000 / 44100 + 10).
  EXPECT_TRUE(flush_fits_chunk(4468, ratio));
}

TEST(FlushFitsChunk, BoundsOfThePermission) {
  struct Case {
    std::uint64_t bound;
    double ratio;
    bool allowed;
  };
  // The largest bound allowed is 196618 = 4096 x 48 + 10, and zero is refused. Small ratios pass
  // at 1/3800 but not at 1/3839, where a single step spans nearly the whole chunk.
  for (const Case& c : {
           Case{196618, 48.0, true},  // 8000 Hz -> 384000 Hz
           Case{196619, 384001.0 / 8000.0, false},
           Case{0, 1.0, false},
           Case{10, 1.0 / 3000.0, true},
           Case{10, 1.0 / 3800.0, true},
           Case{10, 1.0 / 2048.0, true},
           Case{10, 1.0 / 3839.0, false},
           Case{10, 1.0 / 44100.0, false},
           Case{10, 0.0, false},
           Case{10, std::nan(""), false},
           Case{10, 1e-320, false},  // reciprocal not finite
       }) {
    EXPECT_EQ(flush_fits_chunk(c.bound, c.ratio), c.allowed) << c.bound << " " << c.ratio;
  }
}

TEST(PreparePlaybackFrames, RatioOf48FlushesAndAboveFailsShort) {
  // Exactly one chunk of input, so any frames the chunk holds back can only come from the flush.
  const AudioBuffer src = buffer(ChannelLayout::mono(), std::vector<float>(4096, 0.2f), 8000);
  EXPECT_EQ(prepare_playback_frames(src, 384000).value().left.size(), 196608u);
  // 384001 Hz still truncates to the bound of 48; 384002 Hz does not.
  EXPECT_EQ(prepare_playback_frames(src, 384001).value().left.size(), 196609u);
  // Here the chunk's bound is trunc(4096 x 48.00025 + 10) = 196619, one above the limit, so the
  // flush is refused and the shortfall becomes an error. The chunk alone yields the frames k with
  // k / 48.00025 < 3966, which makes 190369.
  auto r = prepare_playback_frames(src, 384002);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ResampleErrorKind::Resample);
  // The one chunk emits while its read position stays below 4096 - 258.
  EXPECT_EQ(r.error().message(), "resample failed: resampler produced 190369 of 196610 required frames");
}

TEST(FlushResampler, NothingMissingOrNoPermissionYieldsZero) {
  auto r = SincResampler::create({.ratio = 1.0, .chunk_frames = kPlaybackChunkFrames, .channels = 2}).value();
  // The inputs start at 1.0 so that the zeros expected at the end prove the flush overwrote them.
  PreparedWorkspace ws{std::vector<float>(4096, 1.0f), std::vector<float>(4096, 1.0f),
                       std::vector<float>(r.output_frames_max()), std::vector<float>(r.output_frames_max())};
  EXPECT_EQ(flush_resampler(0, true, r, ws).value(), 0u);
  EXPECT_EQ(flush_resampler(5, false, r, ws).value(), 0u);
  // The result is capped at the frames still missing; a first chunk at ratio 1.0 would emit far
  // more than 5.
  EXPECT_EQ(flush_resampler(5, true, r, ws).value(), 5u);
  EXPECT_EQ(ws.left_input, std::vector<float>(4096, 0.0f));
}

TEST(PreparedBuffers, FailedReservationsNameTheirList) {
  // 100 frames at 1 Hz played at the largest rate: far beyond any memory.
  const std::uint32_t top = 4294967295u;
  auto r = prepare_playback_frames(buffer(ChannelLayout::mono(), std::vector<float>(100, 0.1f), 1), top);
  ASSERT_FALSE(r.has_value());
  // Byte counts are kept in 128 bits because frames times 4 can pass the 64-bit range.
  const uint128_t frames = static_cast<uint128_t>(100) * top;
  EXPECT_EQ(r.error(), ResampleError::allocation_failed("left playback channel", frames * 4));

  // An empty source still builds the resampler, whose output workspace cannot exist at that ratio.
  auto empty = prepare_playback_frames(buffer(ChannelLayout::mono(), {}, 1), top);
  ASSERT_FALSE(empty.has_value());
  const auto* failed = empty.error().get_if<AllocationFailed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->what, "resampler left output workspace");

  std::vector<float> list;
  // 2^62 floats are 2^64 bytes, one more than 64 bits can hold; the message must still print the
  // true figure.
  EXPECT_EQ(reserve_samples(list, std::uint64_t{1} << 62, "x").error().message(),
            "audio allocation failed for x (18446744073709551616 bytes requested)");
  EXPECT_EQ(zeroed_workspace(3, "y").value(), std::vector<float>(3, 0.0f));

  // Right fails: left is released again.
  std::vector<float> left, right;
  auto both = reserve_playback_channels(left, right, std::uint64_t{1} << 60);
  ASSERT_FALSE(both.has_value());
  EXPECT_EQ(both.error().get_if<AllocationFailed>()->what, "left playback channel");
  // The same two lists accept a modest reservation after the failed one.
  ASSERT_TRUE(reserve_playback_channels(left, right, 100).has_value());
  EXPECT_GE(left.capacity(), 100u);
  EXPECT_GE(right.capacity(), 100u);
}

}  // namespace
}  // namespace mln::resample
