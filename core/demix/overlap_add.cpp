/*
 * Blends overlapping model outputs into one continuous track per target. An accumulator is created
 * once for the recording, takes each segment's windowed rows in turn, and is consumed by the final
 * normalisation. Beside the frames it keeps only the spans that were added, from which the weights
 * are rebuilt at the end. The targets passed with each segment must match the accumulator's in
 * number and order, since both are indexed together.
 */
#include "core/demix/overlap_add.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

#include <fmt/format.h>

#include "core/base/saturating_sub.hpp"

namespace mln::demix {

ZeroedFrames::ZeroedFrames(std::size_t count) : size_(count) {
  // calloc may return null for a zero count, which the check below would report as out of memory.
  if (count == 0) return;
  // No constructor runs here: the zero bytes themselves read as 0.0f in both channels, and writing
  // the frames now would commit the pages early.
  data_.reset(static_cast<StereoFrame*>(std::calloc(count, sizeof(StereoFrame))));
  if (!data_) throw std::bad_alloc();
}

// Memory from calloc has to go back through free; the default deleter would call delete[].
void ZeroedFrames::Free::operator()(StereoFrame* frames) const noexcept { std::free(frames); }

std::vector<float> trapezoid_window(std::uint64_t segment) {
  std::vector<float> window(static_cast<std::size_t>(segment), 1.0f);
  // From 8 frames on the ramp has at least 2 steps, so r - 1 is never 0. For 343980 frames r is
  // 85995: where segments overlap, ramp frame i weighs i / 85994 rising and (85994 - i) / 85994
  // falling.
  if (segment > 7) {
    const std::uint64_t r = segment / 4;
    for (std::uint64_t i = 0; i < r; ++i) {
      const float w = static_cast<float>(i) / static_cast<float>(r - 1);
      window[i] = w;
      window[segment - 1 - i] = w;
    }
  }
  return window;
}

OverlapAddAccumulator new_overlap_add(std::size_t target_count, std::uint64_t frames, std::uint64_t segment) {
  OverlapAddAccumulator acc;
  acc.targets.reserve(target_count);
  for (std::size_t t = 0; t < target_count; ++t) acc.targets.emplace_back(static_cast<std::size_t>(frames));
  acc.frames = frames;
  acc.window = trapezoid_window(segment);
  return acc;
}

// All rows are checked before the first write, so a missing row leaves the accumulator untouched.
// A cancellation does not: the span is already recorded and the rows may be partly added, so the
// accumulator must be dropped then.
Result<void, SeparationError> accumulate_chunk_output(OverlapAddAccumulator& acc, const onnx::FloatTensorView& output,
                                                      std::span<const SeparationTarget> targets,
                                                      std::uint64_t offset, std::uint64_t count,
                                                      const SeparationContext& context) {
  const auto stems = static_cast<std::uint64_t>(output.shape.at(1));
  const auto t_frames = static_cast<std::uint64_t>(output.shape.at(3));
  for (const SeparationTarget& target : targets) {
    if (target.row >= stems) {
      return std::unexpected(SeparationError::inference(
          fmt::format("HTDemucs output has {} stems, but the selected specialist row is missing", stems)));
    }
  }
  // Never past the accumulator, the window or the tensor's data.
  count = std::min({count, t_frames, static_cast<std::uint64_t>(acc.window.size()),
                    saturating_sub(acc.frames, offset)});
  if (count == 0) return {};
  const auto cancelled_at = [&](std::uint64_t j) { return j % kCancelPollFrames == 0 && context.cancelled(); };
  // One span serves all targets, because each receives the same frames with the same weights.
  acc.chunks.push_back({offset, count});
  for (std::size_t t = 0; t < targets.size(); ++t) {
    // A row holds a left and a right plane of T floats each. With T = 343980, row 1 has its left
    // plane at 687960 and its right at 1031940.
    const float* left = output.data.data() + (2 * targets[t].row) * t_frames;
    const float* right = left + t_frames;
    ZeroedFrames& frames = acc.targets[t];
    for (std::uint64_t j = 0; j < count; ++j) {
      if (cancelled_at(j)) return std::unexpected(SeparationError::cancelled());
      frames[offset + j].left += left[j] * acc.window[j];
      frames[offset + j].right += right[j] * acc.window[j];
    }
  }
  return {};
}

std::vector<float> summed_window_weights(const OverlapAddAccumulator& acc) {
  std::vector<float> weights(static_cast<std::size_t>(acc.frames), 0.0f);
  for (const ChunkSpan& chunk : acc.chunks) {
    for (std::uint64_t j = 0; j < chunk.count; ++j) weights[chunk.offset + j] += acc.window[j];
  }
  return weights;
}

Result<std::vector<std::vector<StereoFrame>>, SeparationError> normalize_overlap_add(OverlapAddAccumulator acc,
                                                                                     const SeparationContext& context) {
  if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
  const std::vector<float> weights = summed_window_weights(acc);
  std::vector<std::vector<StereoFrame>> out;
  out.reserve(acc.targets.size());
  for (ZeroedFrames& frames : acc.targets) {
    if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
    std::vector<StereoFrame>& normalized = out.emplace_back();
    normalized.reserve(frames.size());
    const std::size_t n = std::min(weights.size(), frames.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (i % kCancelPollFrames == 0 && context.cancelled()) return std::unexpected(SeparationError::cancelled());
      // The floor prevents 0 / 0: the recording's first frame lies only under the window's initial
      // 0, and comes out as 0 rather than NaN.
      const float w = std::max(weights[i], 1e-8f);
      normalized.push_back({frames[i].left / w, frames[i].right / w});
    }
    for (std::size_t i = n; i < frames.size(); ++i) normalized.push_back(frames[i]);
    // Frees this target's accumulator before the next output is allocated, so the two copies
    // coexist for one target at a time.
    frames = {};
  }
  return out;
}

}  // namespace mln::demix
