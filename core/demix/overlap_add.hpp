#pragma once
// Overlap-add of the segments' target rows under a trapezoid window, and
// the normalisation by the summed window weights.
//
// The window rises linearly from 0 to 1 over the first quarter of the
// segment and falls back over the last; with a hop of three quarters of a
// segment the falling ramp of one segment lies under the rising ramp of the
// next and their weights sum to 1.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/demix/separated_stems.hpp"
#include "core/demix/separation_error.hpp"
#include "core/demix/separation_progress.hpp"
#include "core/onnx/session.hpp"

namespace mln::demix {

// A declared stem the call keeps: its name and its row in the model output.
struct SeparationTarget {
  std::string name;
  std::uint64_t row = 0;
};

// The frames a segment added to, from `offset` on.
struct ChunkSpan {
  std::uint64_t offset = 0;
  std::uint64_t count = 0;
  friend bool operator==(const ChunkSpan&, const ChunkSpan&) = default;
};

// Frames that start at zero, from calloc: for a long recording the system
// hands out zero pages and commits each when a segment first writes to it,
// so the accumulator's resident size grows with the segments done instead
// of holding the whole song beside the model from the first segment on.
class ZeroedFrames {
 public:
  ZeroedFrames() = default;
  explicit ZeroedFrames(std::size_t count);

  StereoFrame& operator[](std::size_t i) noexcept { return data_[i]; }
  const StereoFrame& operator[](std::size_t i) const noexcept { return data_[i]; }
  std::size_t size() const noexcept { return size_; }

 private:
  struct Free {
    void operator()(StereoFrame* frames) const noexcept;
  };
  std::unique_ptr<StereoFrame[], Free> data_;
  std::size_t size_ = 0;
};

// The window weights are not kept per frame (a long recording would hold a
// second mono copy through the whole separation): the spans are enough to
// sum them again, in the same order, when the frames are normalised.
struct OverlapAddAccumulator {
  std::vector<ZeroedFrames> targets;              // frames per target
  std::uint64_t frames = 0;
  std::vector<ChunkSpan> chunks;                  // in the order they were added
  std::vector<float> window;                      // one per segment frame
};

// The trapezoid for `segment` frames (all 1 when segment <= 7).
std::vector<float> trapezoid_window(std::uint64_t segment);

OverlapAddAccumulator new_overlap_add(std::size_t target_count, std::uint64_t frames, std::uint64_t segment);

// Adds frames 0..count-1 of each target's row of `output` ([1, S, 2, T],
// already shape-checked, count <= T) at `offset`, weighted by the window.
// Inference "HTDemucs output has {} stems, but the selected specialist row
// is missing" when a row is not below S; nothing is added then.
Result<void, SeparationError> accumulate_chunk_output(OverlapAddAccumulator& accumulator,
                                                      const onnx::FloatTensorView& output,
                                                      std::span<const SeparationTarget> targets,
                                                      std::uint64_t offset, std::uint64_t count,
                                                      const SeparationContext& context);

// Per frame, the window values of the chunks that added to it, summed in
// the order they were added.
std::vector<float> summed_window_weights(const OverlapAddAccumulator& accumulator);

// Divides every frame by max(weight, 1e-8); one frame list per target.
Result<std::vector<std::vector<StereoFrame>>, SeparationError> normalize_overlap_add(
    OverlapAddAccumulator accumulator, const SeparationContext& context);

}  // namespace mln::demix
