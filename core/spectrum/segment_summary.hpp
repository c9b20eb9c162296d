#pragma once
// Condensing frame records into one summary per time segment: pitch classes
// from the coarse (long-frame) records, loudness and timbre from the fine
// ones.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/spectrum/frame_features.hpp"

namespace mln::spectrum {

// A span of time given by the caller, in seconds.
struct Segment {
  float start_s = 0.0f;
  float end_s = 0.0f;
};

struct SegmentSummary {
  std::array<float, 12> chroma{};  // mean coarse chroma, divided by its sum
  std::array<float, 4> energy{};   // means of the fine records' energy group
  std::uint64_t segment_index = 0; // position in the caller's list
  std::array<float, 6> timbre{};   // means of the fine records' timbre group
  float start_s = 0.0f;
  float end_s = 0.0f;
  float rms = 0.0f;
  float flux_norm = 0.0f;
  float low_band_ratio = 0.0f;
  float centroid_hz = 0.0f;
  float rolloff_hz = 0.0f;
  float tonalness = 0.0f;
  float onset = 0.0f;

  friend bool operator==(const SegmentSummary&, const SegmentSummary&) = default;
};

// The records whose time_s lies in start ..< end, in order.
std::vector<FrameFeatures> frames_in_range(std::span<const FrameFeatures> records,
                                           const Segment& segment);

// One summary per segment longer than 1 ms, in the caller's order; skipped
// segments still count for segment_index. A segment without fine records
// takes rms and tonalness from its coarse records (0 without either) and 0
// for the other fine means.
std::vector<SegmentSummary> summarize_segments(std::span<const Segment> segments,
                                               std::span<const FrameFeatures> fine,
                                               std::span<const FrameFeatures> coarse);

}  // namespace mln::spectrum
