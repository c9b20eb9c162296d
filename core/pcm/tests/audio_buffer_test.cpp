/*
 * Pins how channel layouts count their channels and how a buffer derives its frame count from
 * layout and sample count. Conversions size their output and bound their loops by these numbers.
 */
#include "core/pcm/audio_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mln::pcm {
namespace {

TEST(ChannelLayout, CountsChannelsPerVariant) {
  EXPECT_EQ(ChannelLayout::mono().channel_count(), 1u);
  EXPECT_EQ(ChannelLayout::stereo().channel_count(), 2u);
  EXPECT_EQ(ChannelLayout::multichannel(0).channel_count(), 0u);
  EXPECT_EQ(ChannelLayout::multichannel(6).channel_count(), 6u);
  // Same count, different variant: producers' choice is preserved.
  EXPECT_NE(ChannelLayout::multichannel(2), ChannelLayout::stereo());
  // Conversions branch on the variant, so treating these as equal would change which path a
  // one-channel buffer takes.
  EXPECT_NE(ChannelLayout::multichannel(1), ChannelLayout::mono());
}

TEST(AudioBuffer, FrameCountIgnoresPartialFrameAndZeroChannels) {
  struct Case {
    ChannelLayout layout;
    std::size_t samples;
    std::uint64_t frames;
  };
  // Frames are the whole quotient: 7 samples in 3 channels give 2, with one left over. Zero
  // channels must give 0 instead of dividing by zero.
  const Case cases[] = {
      {ChannelLayout::mono(), 5, 5},
      {ChannelLayout::stereo(), 5, 2},
      {ChannelLayout::multichannel(3), 7, 2},
      {ChannelLayout::multichannel(0), 4, 0},
      {ChannelLayout::multichannel(1), 3, 3},
      {ChannelLayout::stereo(), 0, 0},
  };
  for (const Case& c : cases) {
    const AudioBuffer buffer{.layout = c.layout, .samples = std::vector<float>(c.samples, 0.25f),
                             .sample_rate = 44100, .planar = false};
    EXPECT_EQ(buffer.frame_count(), c.frames)
        << "channels " << c.layout.channel_count() << ", samples " << c.samples;
  }
}

}  // namespace
}  // namespace mln::pcm
