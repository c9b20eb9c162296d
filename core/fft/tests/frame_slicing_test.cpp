/*
 * Checks how a signal is cut into frames: one starts at each multiple of the hop that lies inside
 * the signal, and whatever reaches past the end is filled with zeros. The table-driven test
 * rebuilds each frame from its start and also holds frame_count to the number of frames
 * slice_frames returns. The last test covers starts near the top of the 64-bit range.
 */
#include "core/fft/frame_slicing.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <vector>

namespace mln::fft {
namespace {

std::vector<float> ramp(std::size_t n) {
  std::vector<float> x(n);
  std::iota(x.begin(), x.end(), 1.0f);  // 1, 2, 3, ...: a zero is padding
  return x;
}

struct SliceCase {
  const char* name;
  std::size_t length;
  FrameConfig config;
  std::vector<std::uint64_t> starts;

  // GoogleTest finds this overload by argument-dependent lookup and prints the case name on a
  // failure.
  friend void PrintTo(const SliceCase& c, std::ostream* os) { *os << c.name; }
};

class SliceFrames : public ::testing::TestWithParam<SliceCase> {};

TEST_P(SliceFrames, FramesStartEveryHopAndAreZeroExtendedToFrameSize) {
  const SliceCase& c = GetParam();
  const std::vector<float> x = ramp(c.length);
  const auto frames = slice_frames(x, c.config);

  // Stops here on a mismatch, since the loop indexes starts by frame number.
  ASSERT_EQ(frames.size(), c.starts.size());
  EXPECT_EQ(frame_count(c.length, c.config), c.starts.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const AudioFrame& f = frames[i];
    EXPECT_EQ(f.index, i);
    EXPECT_EQ(f.start_sample, c.starts[i]);
    ASSERT_EQ(f.samples.size(), c.config.frame_size);
    for (std::uint64_t j = 0; j < c.config.frame_size; ++j) {
      const std::uint64_t at = f.start_sample + j;
      const float want = at < c.length ? x[at] : 0.0f;
      EXPECT_EQ(f.samples[j], want) << "frame " << i << " sample " << j;
    }
    const float want_time = c.config.sample_rate == 0
                                ? 0.0f
                                : static_cast<float>(f.start_sample) /
                                      static_cast<float>(c.config.sample_rate);
    EXPECT_EQ(f.time_s, want_time);
  }
}

// A frame needs just one real sample: with 10 samples and a hop of 3, the start at 9 still counts
// and 12 does not. An empty signal, a zero frame size or a zero hop gives no frames.
INSTANTIATE_TEST_SUITE_P(
    Cases, SliceFrames,
    ::testing::Values(
        SliceCase{"hop_equals_frame", 10, {4, 4, 8}, {0, 4, 8}},
        SliceCase{"overlapping_tail_of_one_sample", 10, {4, 3, 8}, {0, 3, 6, 9}},
        SliceCase{"hop_longer_than_signal", 10, {4, 100, 8}, {0}},
        SliceCase{"frame_longer_than_signal", 3, {8, 1, 2}, {0, 1, 2}},
        SliceCase{"rate_zero_gives_time_zero", 6, {2, 2, 0}, {0, 2, 4}},
        SliceCase{"empty_signal", 0, {4, 2, 8}, {}},
        SliceCase{"zero_frame_size", 10, {0, 2, 8}, {}},
        SliceCase{"zero_hop", 10, {4, 0, 8}, {}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SliceFrames, ThirdFrameOfTenSamplesHoldsTwoSamplesThenTwoZeros) {
  const std::vector<float> x = ramp(10);
  const auto frames = slice_frames(x, {.frame_size = 4, .hop = 4, .sample_rate = 4});
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].samples, (std::vector<float>{9.0f, 10.0f, 0.0f, 0.0f}));
  EXPECT_FLOAT_EQ(frames[2].time_s, 2.0f);
}

TEST(SliceFrames, TheLargestHopStopsAfterOneFrameInsteadOfWrapping) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // 5 + max would wrap round to 4 and send the walk back to the beginning; the sum stays at max
  // instead.
  EXPECT_EQ(next_frame_start(5, max), max);
  const std::vector<float> x = ramp(10);
  EXPECT_EQ(slice_frames(x, {.frame_size = 2, .hop = max, .sample_rate = 1}).size(), 1u);
  // The starts are 0, 2, up to max - 1, which makes 2^63. Rounding up with (length + hop - 1) /
  // hop would overflow here.
  EXPECT_EQ(frame_count(max, {.frame_size = 1, .hop = 2, .sample_rate = 1}), max / 2 + 1);
}

}  // namespace
}  // namespace mln::fft
