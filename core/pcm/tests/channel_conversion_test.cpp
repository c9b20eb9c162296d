/*
 * Checks the four channel conversions against a table of small buffers, with separate tests for
 * float arithmetic. Each table row pairs an input with a conversion wrapped to a common signature,
 * so one parameterised body can run them all. An expected value of nullopt means that the
 * conversion must refuse the input.
 */
#include "core/pcm/channel_conversion.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

namespace mln::pcm {
namespace {

constexpr std::uint32_t kRate = 22050;

// Gives inputs and expected outputs the same rate, which is what lets the shared test body check
// the rate against kRate. Order is interleaved unless planar is passed.
AudioBuffer buffer(ChannelLayout layout, std::vector<float> samples, bool planar = false) {
  return AudioBuffer{.layout = layout, .samples = std::move(samples), .sample_rate = kRate,
                     .planar = planar};
}

const ChannelLayout kMono = ChannelLayout::mono();
const ChannelLayout kStereo = ChannelLayout::stereo();
ChannelLayout multi(std::uint64_t n) { return ChannelLayout::multichannel(n); }

struct ConversionCase {
  std::string name;
  std::function<std::optional<AudioBuffer>(const AudioBuffer&)> convert;
  AudioBuffer input;
  std::optional<AudioBuffer> expected;
};

// The wrappers lift plain results into optional, so conversions that can't refuse fit the same
// table column as side_signal.
std::optional<AudioBuffer> mono(const AudioBuffer& b) { return downmix_to_mono(b); }
std::optional<AudioBuffer> stereo(const AudioBuffer& b) { return downmix_to_stereo(b); }
std::optional<AudioBuffer> side(const AudioBuffer& b) { return side_signal(b); }
std::optional<AudioBuffer> interleave(const AudioBuffer& b) { return to_interleaved(b); }

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ConversionCase. A failing row then prints its name instead of raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class ChannelConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(ChannelConversion, GivesDocumentedBuffer) {
  const ConversionCase& c = GetParam();
  // Copied before the call; comparing with the row afterwards would otherwise compare the input
  // with itself.
  const AudioBuffer before = c.input;
  const std::optional<AudioBuffer> got = c.convert(c.input);
  EXPECT_EQ(c.input, before) << "input must stay unchanged";
  // ASSERT and not EXPECT: a mismatch has to end the test here, before an empty optional is
  // dereferenced below.
  ASSERT_EQ(got.has_value(), c.expected.has_value());
  if (!got) return;
  EXPECT_EQ(got->layout, c.expected->layout);
  // Exact float comparison, so a new row needs expected values that single precision arithmetic
  // reproduces bit for bit, as (1 + 3) / 2 = 2 does.
  EXPECT_EQ(got->samples, c.expected->samples);
  EXPECT_EQ(got->sample_rate, kRate);
  EXPECT_EQ(got->planar, c.expected->planar);
}

// These objects are initialised from top to bottom, so kMono and kStereo must stay defined above
// the table. In planar rows the samples are listed channel by channel: {1, 10, 2, 20, 3, 30} in 3
// channels has the frames (1, 2, 3) and (10, 20, 30), hence left 2 and 20, right 2 and 20.
const ConversionCase kCases[] = {
    // Empty inputs give empty outputs of the documented layout.
    {"MonoOfEmptyStereo", mono, buffer(kStereo, {}), buffer(kMono, {})},
    {"MonoOfEmptyMulti5", mono, buffer(multi(5), {}), buffer(kMono, {})},
    {"StereoOfEmptyMono", stereo, buffer(kMono, {}), buffer(kStereo, {})},
    {"StereoOfEmptyMulti3", stereo, buffer(multi(3), {}), buffer(kStereo, {})},
    {"SideOfEmptyStereo", side, buffer(kStereo, {}), buffer(kMono, {})},
    {"InterleaveEmptyPlanarStereo", interleave, buffer(kStereo, {}, true), buffer(kStereo, {})},

    // downmix_to_mono
    {"MonoOfMonoIsIdenticalEvenWhenPlanar", mono, buffer(kMono, {0.1f, -2.0f, 7.0f}, true),
     buffer(kMono, {0.1f, -2.0f, 7.0f}, true)},
    {"MonoOfStereoAveragesPairs", mono, buffer(kStereo, {1, 3, 2, 4}), buffer(kMono, {2, 3})},
    {"MonoOfPlanarStereoReadsBlocks", mono, buffer(kStereo, {1, 2, 3, 4}, true),
     buffer(kMono, {2, 3})},
    {"MonoOfStereoDropsOddLastSample", mono, buffer(kStereo, {1, 3, 9}), buffer(kMono, {2})},
    {"MonoOfMulti3", mono, buffer(multi(3), {1, 2, 6, 0, 0, 3}), buffer(kMono, {3, 1})},
    {"MonoOfMulti1IsInterleavedCopy", mono, buffer(multi(1), {0.5f, 0.25f}, true),
     buffer(kMono, {0.5f, 0.25f})},
    {"MonoOfMulti0IsEmpty", mono, buffer(multi(0), {1, 2, 3}), buffer(kMono, {})},

    // downmix_to_stereo
    {"StereoOfMonoDuplicates", stereo, buffer(kMono, {0.5f, -0.5f}),
     buffer(kStereo, {0.5f, 0.5f, -0.5f, -0.5f})},
    {"StereoOfStereoStaysPlanar", stereo, buffer(kStereo, {1, 2, 3, 4}, true),
     buffer(kStereo, {1, 2, 3, 4}, true)},
    {"StereoOfMulti3AveragesEvenAndOdd", stereo, buffer(multi(3), {1, 2, 3}),
     buffer(kStereo, {2, 2})},
    {"StereoOfPlanarMulti3", stereo, buffer(multi(3), {1, 10, 2, 20, 3, 30}, true),
     buffer(kStereo, {2, 2, 20, 20})},
    {"StereoOfMulti1HasSilentRight", stereo, buffer(multi(1), {0.8f}),
     buffer(kStereo, {0.8f, 0.0f})},
    {"StereoOfMulti4", stereo, buffer(multi(4), {1, 2, 3, 4}), buffer(kStereo, {2, 3})},
    {"StereoOfMulti0IsEmpty", stereo, buffer(multi(0), {1, 2}), buffer(kStereo, {})},

    // side_signal
    {"SideOfInterleavedStereo", side, buffer(kStereo, {1, 0, 0.5f, 0.5f}), buffer(kMono, {0.5f, 0})},
    {"SideOfPlanarStereo", side, buffer(kStereo, {1, 0.5f, 0, 0.5f}, true),
     buffer(kMono, {0.5f, 0})},
    {"SideIgnoresOddLastSample", side, buffer(kStereo, {1, 0, 4}), buffer(kMono, {0.5f})},
    {"SideOfPlanarIgnoresOddLastSample", side, buffer(kStereo, {1, 2, 0, 0, 9}, true),
     buffer(kMono, {0.5f, 1.0f})},
    {"SideOfMonoIsNone", side, buffer(kMono, {1, 2}), std::nullopt},
    {"SideOfMulti2IsNone", side, buffer(multi(2), {1, 2}), std::nullopt},

    // to_interleaved
    {"InterleaveInterleavedIsCopy", interleave, buffer(multi(3), {1, 2, 3, 4}),
     buffer(multi(3), {1, 2, 3, 4})},
    {"InterleavePlanarStereo", interleave, buffer(kStereo, {1, 2, 3, 4}, true),
     buffer(kStereo, {1, 3, 2, 4})},
    {"InterleavePlanarMulti2KeepsCountZeroTail", interleave,
     buffer(multi(2), {1, 2, 3, 4, 5}, true), buffer(multi(2), {1, 3, 2, 4, 0})},
    {"InterleavePlanarMulti0GivesZeros", interleave, buffer(multi(0), {1, 2, 3}, true),
     buffer(multi(0), {0, 0, 0})},
};

// Row names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ChannelConversion, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ConversionCase>& param) {
                           return param.param.name;
                         });

TEST(ChannelConversion, NonFiniteSamplesPassThroughArithmetic) {
  const float inf = std::numeric_limits<float>::infinity();
  // Frame 0 is (inf + 1) / 2 = inf and frame 1 is (2 + 4) / 2 = 3, which shows that an infinity
  // stays within its own frame.
  const AudioBuffer out = downmix_to_mono(buffer(kStereo, {inf, 1.0f, 2.0f, 4.0f}));
  ASSERT_EQ(out.samples.size(), 2u);
  EXPECT_EQ(out.samples[0], inf);
  EXPECT_EQ(out.samples[1], 3.0f);
}

TEST(ChannelConversion, MeanUsesSinglePrecisionSumInChannelOrder) {
  // 1e8 + 1 - 1e8 is 0 in float when summed left to right; a double sum or a
  // different order would give 1/3.
  const AudioBuffer out = downmix_to_mono(buffer(multi(3), {1e8f, 1.0f, -1e8f}));
  ASSERT_EQ(out.samples.size(), 1u);
  // Neighbouring floats near 1e8 are 8 apart, so adding 1 rounds back to 1e8 and the last channel
  // cancels it exactly.
  EXPECT_EQ(out.samples[0], 0.0f);
}

}  // namespace
}  // namespace mln::pcm
