// The trapezoid window, adding segment outputs and normalising, on small
// segments where every value can be checked.

#include "core/demix/overlap_add.hpp"

#include <gtest/gtest.h>

#include "core/demix/separation.hpp"

namespace mln::demix {
namespace {

TEST(TrapezoidWindow, RisesOverAQuarterAndFallsOverTheLast) {
  // A quarter of 7 is 1 in integer division, and one frame cannot hold both ends of a ramp from 0
  // to 1, so the window stays flat.
  EXPECT_EQ(trapezoid_window(7), std::vector<float>(7, 1.0f));
  // 12 / 4 = 3 ramp frames, with steps of 1 / (3 - 1): 0, 0.5, 1, and the same mirrored at the
  // end.
  EXPECT_EQ(trapezoid_window(12), (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                                      0.5f, 0.0f}));
  const std::vector<float> w = trapezoid_window(kSpecialistSegmentFrames);
  const std::uint64_t r = kSpecialistSegmentFrames / 4;
  // This ties the hop to the window: changing the segment or the hop alone would leave
  // neighbouring ramps of another length than their overlap.
  ASSERT_EQ(r, kSpecialistSegmentFrames - kSpecialistHopFrames);  // ramps of neighbours overlap exactly
  EXPECT_EQ(w.front(), 0.0f);
  EXPECT_EQ(w[r - 1], 1.0f);
  EXPECT_EQ(w.back(), 0.0f);
  // Under the hop the falling and the rising ramp sum to 1.
  for (std::uint64_t j : {std::uint64_t{1}, r / 3, r - 2}) {
    // Frame hop + j of one segment lies on frame j of the next. The falling ramp is 1 - j/(r - 1)
    // there and the rising one j/(r - 1); in the 12-frame window above that is w[10] + w[1] = 0.5
    // + 0.5.
    EXPECT_NEAR(w[kSpecialistHopFrames + j] + w[j], 1.0f, 1e-6f) << j;
  }
}

// An output tensor [1, stems, 2, frames] whose value is 100·row + 10·channel + t.
struct FakeOutput {
  std::vector<std::int64_t> shape;
  std::vector<float> data;
  onnx::FloatTensorView view() const { return {shape, data}; }
};

FakeOutput fake_output(std::int64_t stems, std::int64_t frames) {
  FakeOutput o{{1, stems, 2, frames}, {}};
  // The time index runs fastest, then the channel, then the row, so element (s, c, t) lies at (2s
  // + c) * frames + t. With 4 frames, row 1, channel 1, t = 2 is element 14 and holds 112.
  for (std::int64_t s = 0; s < stems; ++s)
    for (std::int64_t c = 0; c < 2; ++c)
      for (std::int64_t t = 0; t < frames; ++t) o.data.push_back(static_cast<float>(100 * s + 10 * c + t));
  return o;
}

TEST(AccumulateChunkOutput, AddsTheTargetRowUnderTheWindow) {
  OverlapAddAccumulator acc = new_overlap_add(1, 6, 4);  // window of ones (segment <= 7)
  // The number is the row to read from the model's output; the position in this array is the slot
  // in acc.targets. Row 1 therefore lands in targets[0].
  const SeparationTarget bass[] = {{"bass", 1}};
  const FakeOutput out = fake_output(4, 4);
  // Adds 4 frames starting at frame 2, so frames 2 to 5 gain weight 1 and frames 0 and 1 stay
  // empty.
  ASSERT_TRUE(accumulate_chunk_output(acc, out.view(), bass, 2, 4, {}));
  EXPECT_EQ(summed_window_weights(acc), (std::vector<float>{0, 0, 1, 1, 1, 1}));
  // Frame 2 is t = 0 of the segment: 100 on the left and 100 + 10 on the right. Frame 5 is t = 3,
  // which adds 3 to both.
  EXPECT_EQ(acc.targets[0][2], (StereoFrame{100.0f, 110.0f}));
  EXPECT_EQ(acc.targets[0][5], (StereoFrame{103.0f, 113.0f}));
  auto frames = normalize_overlap_add(std::move(acc), {});
  ASSERT_TRUE(frames);
  EXPECT_EQ((*frames)[0][0], (StereoFrame{}));  // no weight: 0, not NaN
  EXPECT_EQ((*frames)[0][3], (StereoFrame{101.0f, 111.0f}));
}

TEST(AccumulateChunkOutput, AShortOutputLeavesTheRestOfTheSegmentUntouched) {
  OverlapAddAccumulator acc = new_overlap_add(1, 6, 6);
  const SeparationTarget bass[] = {{"bass", 1}};
  const FakeOutput out = fake_output(4, 3);  // T = 3 < 6 valid frames
  ASSERT_TRUE(accumulate_chunk_output(acc, out.view(), bass, 0, 3, {}));
  // Frames 3 to 5 keep weight 0, the case that normalising turns into silence.
  EXPECT_EQ(summed_window_weights(acc), (std::vector<float>{1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(acc.targets[0][3], StereoFrame{});
}

TEST(AccumulateChunkOutput, AMissingRowAddsNothing) {
  OverlapAddAccumulator acc = new_overlap_add(1, 4, 4);
  const SeparationTarget bass[] = {{"bass", 1}};
  // The output has row 0 only, while the target asks for row 1.
  const FakeOutput out = fake_output(1, 4);
  auto r = accumulate_chunk_output(acc, out.view(), bass, 0, 4, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "inference failed: HTDemucs output has 1 stems, but the selected specialist row is missing");
  // The weights must stay 0 after the error: weight without signal would make these frames too
  // quiet once the sums are divided.
  EXPECT_EQ(summed_window_weights(acc), std::vector<float>(4, 0.0f));
}

TEST(OverlapAdd, CancellationStopsAddingAndNormalising) {
  cancel::CancellationToken token;
  // Cancelled before either call, so each one has to poll the token even for as few as 4 frames.
  token.request_cancel();
  const SeparationContext cancelled{.token = token};
  OverlapAddAccumulator acc = new_overlap_add(1, 4, 4);
  const SeparationTarget bass[] = {{"bass", 1}};
  const FakeOutput out = fake_output(4, 4);
  EXPECT_EQ(accumulate_chunk_output(acc, out.view(), bass, 0, 4, cancelled).error().kind,
            SeparationError::Kind::Cancelled);
  EXPECT_EQ(normalize_overlap_add(std::move(acc), cancelled).error().kind, SeparationError::Kind::Cancelled);
}

TEST(CheckOutputShape, WantsOneBatchStemsTwoChannelsAndFrames) {
  // Each refused shape breaks one rule: three dimensions instead of four, a batch of 2, or a
  // single channel. The message quotes the whole shape.
  const struct {
    std::vector<std::int64_t> shape;
    std::string expected;
  } cases[] = {
      {{1, 4, 2, 343980}, "ok"},
      {{1, 4, 343980}, "inference failed: unexpected HTDemucs output shape: [1, 4, 343980]"},
      {{2, 4, 2, 10}, "inference failed: unexpected HTDemucs output shape: [2, 4, 2, 10]"},
      {{1, 4, 1, 10}, "inference failed: unexpected HTDemucs output shape: [1, 4, 1, 10]"},
  };
  for (const auto& c : cases) {
    auto r = check_output_shape(c.shape);
    EXPECT_EQ(r ? "ok" : r.error().message(), c.expected);
  }
}

TEST(FillInputPlanes, ReadsBothLayoutsZeroPadsAndZeroesNonFiniteSamples) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Both buffers hold the same three frames, (1, -1), (2, -2) and (NaN, infinity), so one expected
  // result serves both layouts.
  const pcm::AudioBuffer interleaved{.layout = pcm::ChannelLayout::stereo(),
                                     .samples = {1, -1, 2, -2, nan, std::numeric_limits<float>::infinity()},
                                     .sample_rate = 44100,
                                     .planar = false};
  const pcm::AudioBuffer planar{.layout = pcm::ChannelLayout::stereo(),
                                .samples = {1, 2, nan, -1, -2, std::numeric_limits<float>::infinity()},
                                .sample_rate = 44100,
                                .planar = true};
  for (const pcm::AudioBuffer* input : {&interleaved, &planar}) {
    InputPlanes planes = new_input_planes(4);
    std::fill(planes.data.begin(), planes.data.end(), 9.0f);  // refilled in place: nothing stale survives
    // Filling starts at clip frame 1. Plane frame 0 gets (2, -2), frame 1 gets zeros for NaN and
    // infinity, and frames 2 and 3 lie past the clip's end. The data holds the four left values
    // first, then the four right ones.
    ASSERT_TRUE(fill_input_planes(planes, *input, 1, {}));
    EXPECT_EQ(planes.data, (std::vector<float>{2, 0, 0, 0, -2, 0, 0, 0})) << input->planar;
  }
}

}  // namespace
}  // namespace mln::demix
