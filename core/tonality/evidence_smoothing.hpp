#pragma once
// Averages each frame's chroma and bass profile over neighbouring frames
// that sound alike, then re-derives its clarity and single-note flag.
//
// Thread: any. Realtime-safe: no.

#include <cstddef>
#include <span>

#include "core/tonality/frame_evidence.hpp"

namespace mln::tonality {

// Frames on either side: rnd(smoothing_s x 5) within 1 ..= 10 (NaN gives 1).
std::size_t smoothing_half_width(float smoothing_s) noexcept;

// Every frame is smoothed from the unsmoothed values of its neighbours. A
// neighbour counts by the 8th power of its chroma's cosine similarity, so
// orthogonal chroma do not mix; a frame keeps its single-note flag only while
// its neighbourhood's strongest pitch classes take fewer than three values.
void smooth_evidence(std::span<FrameEvidence> frames, float smoothing_s);

}  // namespace mln::tonality
