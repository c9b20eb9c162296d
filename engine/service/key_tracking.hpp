#pragma once
// How the key of a recording develops over overlapping windows, and which
// key dominates it; the mean profile of the loud frames when no window key
// holds.
//
//   KeyTrackingInput, KeyEvidence, TrackedKeys
//   window_key_evidence  the profile, clarity and level of one window
//   mean_chroma_profile  the mean profile of the frames loud enough
//   track_key            windows, window keys, key path, segments, key
//
// Thread: any (the harmony thread). Realtime-safe: no.

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "core/spectrum/frame_features.hpp"
#include "core/spectrum/segment_summary.hpp"
#include "core/tonality/key_path.hpp"
#include "core/tonality/key_scores.hpp"

namespace mln::service {

struct KeyTrackingInput {
  std::span<const spectrum::FrameFeatures> tonal_frames;
  std::span<const spectrum::SegmentSummary> summaries;
  float duration_s = 0.0f;
};

struct KeyEvidence {
  std::array<float, 12> profile{};  // sums to 1 unless all zero
  float clarity = 0.0f;
  float rms = 0.0f;

  friend bool operator==(const KeyEvidence&, const KeyEvidence&) = default;
};

struct TrackedKeys {
  tonality::KeyEstimate key;
  std::vector<tonality::KeySegment> segments;  // in time order
};

// Means over the summaries overlapping [start, end), else over the frames
// starting in it, else zeros.
KeyEvidence window_key_evidence(const KeyTrackingInput& input, const tonality::KeyWindow& window);

// Zeros when no frame reaches min_energy.
std::array<float, 12> mean_chroma_profile(std::span<const spectrum::FrameFeatures> tonal_frames,
                                          const tonality::KeyTrackingConfig& config);

// Never fails; a duration that is not positive and finite gives no key and
// no segments.
TrackedKeys track_key(const KeyTrackingInput& input, const tonality::KeyTrackingConfig& config,
                      std::string_view label);

}  // namespace mln::service
