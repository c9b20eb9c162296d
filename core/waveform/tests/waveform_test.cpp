/*
 * Checks the waveform and metadata functions on small buffers whose results can be worked out by
 * hand. The cases follow the data's path: a buffer gives a column count, its frames become
 * columns, and the columns are paired into coarser levels; the metadata test reads a buffer on its
 * own. Most cases sit on a limit, such as a rounding half, an empty buffer, a non-finite sample or
 * an odd column. No state is shared between the tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/waveform/audio_metadata.hpp"
#include "core/waveform/waveform_overview.hpp"

namespace mln::waveform {
namespace {

using pcm::AudioBuffer;
using pcm::ChannelLayout;

// Holds one zero per channel per frame, interleaved. The rate is passed on unchanged, so a case
// can ask for 0.
AudioBuffer silent(ChannelLayout layout, std::uint64_t frames, std::uint32_t rate) {
  return AudioBuffer{layout, std::vector<float>(frames * layout.channel_count(), 0.0f), rate, false};
}

TEST(WaveformColumnCount, FortyPerSecondWithinItsRange) {
  struct Case {
    AudioBuffer buffer;
    std::uint64_t columns;
  };
  // At 1000 Hz one frame is 0.04 of a column and 12 s is exactly 480, so 12 or 13 extra frames
  // fall on either side of the half. The zero-channel buffer counts as no frames despite its
  // million samples; counting those at 1 Hz would give 4096 instead of 480.
  const Case cases[] = {
      {silent(ChannelLayout::stereo(), 2 * 44100, 44100), 480},    // 80 raised
      {silent(ChannelLayout::mono(), 200 * 8000, 8000), 4096},     // 8000 capped
      {silent(ChannelLayout::mono(), 15 * 1000, 1000), 600},
      {silent(ChannelLayout::mono(), 12 * 1000 + 12, 1000), 480},  // 480.48 rounds down
      {silent(ChannelLayout::mono(), 12 * 1000 + 13, 1000), 481},  // 480.52 rounds up
      {silent(ChannelLayout::mono(), 12 * 1000 + 38, 1000), 482},  // 481.52
      {AudioBuffer{ChannelLayout::multichannel(0), std::vector<float>(1000000), 1, false}, 480},
      {silent(ChannelLayout::mono(), 100, 0), 4000},  // rate 0 counts as 1 Hz
  };
  for (const auto& c : cases) EXPECT_EQ(waveform_column_count(c.buffer), c.columns);
}

TEST(WaveformColumns, ColumnsTileTheFramesAndNeverOutnumberThem) {
  // Asking for 480 columns of 100 frames gives one column per frame, not padding.
  const auto few = waveform_columns(silent(ChannelLayout::mono(), 100, 44100), 480);
  EXPECT_EQ(few.size(), 100u);
  EXPECT_TRUE(waveform_columns(silent(ChannelLayout::mono(), 100, 44100), 0).empty());
  EXPECT_TRUE(waveform_columns(silent(ChannelLayout::mono(), 0, 44100), 480).empty());

  // Frames 0..9 over 4 columns: [0,2) [2,5) [5,7) [7,10); each column's peak
  // is its last frame's value.
  AudioBuffer ramp{ChannelLayout::mono(), {}, 10, false};
  for (int f = 0; f < 10; ++f) ramp.samples.push_back(0.1f * static_cast<float>(f));
  const auto cols = waveform_columns(ramp, 4);
  ASSERT_EQ(cols.size(), 4u);
  EXPECT_FLOAT_EQ(cols[0].peak, 0.1f);
  EXPECT_FLOAT_EQ(cols[1].peak, 0.4f);
  EXPECT_FLOAT_EQ(cols[2].peak, 0.6f);
  EXPECT_FLOAT_EQ(cols[3].peak, 0.9f);
  // Column 1 holds frames 2, 3 and 4, so its squares are 0.04, 0.09 and 0.16 and its rms is about
  // 0.311.
  EXPECT_FLOAT_EQ(cols[1].rms, static_cast<float>(std::sqrt((0.04 + 0.09 + 0.16) / 3.0)));
}

TEST(WaveformColumns, FramesAreChannelMeansOfFiniteSamples) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // (NaN, 0.8) has the mean 0.4; (0.9, -0.9) cancels; all-NaN is silent.
  const AudioBuffer b{ChannelLayout::stereo(), {nan, 0.8f, 0.9f, -0.9f, nan, nan}, 3, false};
  // With three frames over three columns each column is a single frame, so peak and rms both show
  // that frame's mean magnitude.
  const auto cols = waveform_columns(b, 3);
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_FLOAT_EQ(cols[0].peak, 0.4f);
  EXPECT_FLOAT_EQ(cols[0].rms, 0.4f);
  EXPECT_EQ(cols[1], (WaveformColumn{0.0f, 0.0f}));
  EXPECT_EQ(cols[2], (WaveformColumn{0.0f, 0.0f}));

  // A planar buffer gives the columns of its interleaved form.
  const AudioBuffer planar{ChannelLayout::stereo(), {nan, 0.9f, nan, 0.8f, -0.9f, nan}, 3, true};
  // The first three samples are one channel and the last three the other, so frame 0 is again
  // (NaN, 0.8).
  EXPECT_EQ(waveform_columns(planar, 3), cols);
}

TEST(WaveformColumns, PeaksAreCappedAtOneButRmsIsNot) {
  const AudioBuffer loud{ChannelLayout::mono(), {2.0f, -2.0f}, 2, false};
  // Both frames have magnitude 2, so the rms is 2 and ends up above the stored peak of 1.
  const auto cols = waveform_columns(loud, 1);
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0].peak, 1.0f);
  EXPECT_EQ(cols[0].rms, 2.0f);
}

TEST(WaveformLevels, EachLevelHalvesTheOneBeforeDownTo256) {
  // Returns only the level sizes. Odd sizes round up, 343 to 172, and halving stops at the first
  // level of 256 or fewer.
  const auto sizes = [](std::size_t n) {
    std::vector<WaveformColumn> cols(n, WaveformColumn{0.5f, 0.25f});
    std::vector<std::size_t> out;
    for (const auto& level : build_waveform_levels(cols)) out.push_back(level.size());
    return out;
  };
  EXPECT_EQ(sizes(686), (std::vector<std::size_t>{686, 343, 172}));
  EXPECT_EQ(sizes(257), (std::vector<std::size_t>{257, 129}));
  EXPECT_EQ(sizes(256), (std::vector<std::size_t>{256}));
  EXPECT_TRUE(build_waveform_levels({}).empty());

  // Pairs: the larger peak, the mean rms capped at that peak; an odd last
  // column stands alone.
  std::vector<WaveformColumn> cols(257, WaveformColumn{0.1f, 0.05f});
  cols[0] = {0.2f, 0.2f};
  cols[1] = {0.6f, 0.4f};
  cols[2] = {0.1f, 0.9f};  // rms above its own peak (a capped loud column)
  cols[3] = {0.1f, 0.9f};
  cols[256] = {0.3f, 0.1f};
  const auto levels = build_waveform_levels(cols);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0], cols);
  EXPECT_FLOAT_EQ(levels[1][0].peak, 0.6f);
  // The mean of 0.2 and 0.4, below the pair's peak of 0.6, so no cap applies here. In the next
  // pair the mean is 0.9 and the peak 0.1 caps it.
  EXPECT_FLOAT_EQ(levels[1][0].rms, 0.3f);
  EXPECT_FLOAT_EQ(levels[1][1].rms, 0.1f);
  // Column 256 has no partner and keeps its rms of 0.1; dividing by 2 regardless would halve it.
  EXPECT_EQ(levels[1][128], (WaveformColumn{0.3f, 0.1f}));
}

TEST(AudioMetadata, DescribesTheBuffer) {
  const float inf = std::numeric_limits<float>::infinity();
  // Five samples on two channels make two whole frames. They last about 0.045 ms, reported as 0,
  // and the infinite sample must not become the peak.
  const AudioBuffer b{ChannelLayout::stereo(), {0.25f, -0.75f, inf, 0.5f, 0.1f}, 44100, false};
  const auto m = audio_metadata_from_buffer("/music/take.wav", b);
  EXPECT_EQ(m.path, "/music/take.wav");
  EXPECT_EQ(m.sample_rate, 44100u);
  EXPECT_EQ(m.channels, 2u);
  EXPECT_EQ(m.total_frames, 2u);
  EXPECT_EQ(m.duration_ms, 0u);
  EXPECT_EQ(m.peak_amplitude, 0.75f);

  // A rate of 0 is reported as 1 Hz, so three frames last 3000 ms.
  const auto zero_rate = audio_metadata_from_buffer("x", silent(ChannelLayout::mono(), 3, 0));
  EXPECT_EQ(zero_rate.sample_rate, 1u);
  EXPECT_EQ(zero_rate.duration_ms, 3000u);

  const auto one_second = audio_metadata_from_buffer("x", silent(ChannelLayout::mono(), 44100, 44100));
  EXPECT_EQ(one_second.duration_ms, 1000u);
  // 70000 channels must stop at 65535; wrapping at 16 bits would give 4464.
  const auto many = audio_metadata_from_buffer(
      "x", AudioBuffer{ChannelLayout::multichannel(70000), {}, 8000, false});
  EXPECT_EQ(many.channels, 65535u);
  EXPECT_EQ(many.peak_amplitude, 0.0f);
  const auto none = audio_metadata_from_buffer(
      "x", AudioBuffer{ChannelLayout::multichannel(0), {1.0f}, 8000, false});
  EXPECT_EQ(none.total_frames, 0u);
  EXPECT_EQ(none.channels, 0u);
}

}  // namespace
}  // namespace mln::waveform
