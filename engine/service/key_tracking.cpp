/*
 * Finds the key of a recording over time and as a whole. Each window gets averaged chroma
 * evidence, from which candidate keys are scored, and one path through all candidates becomes the
 * key segments. Weak segments are turned into no key before a dominant key is picked from the
 * rest; if none is found, the mean profile of the loud frames decides.
 */
#include "engine/service/key_tracking.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mln::service {
namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();

void normalize_to_sum(std::array<float, 12>& profile) noexcept {
  float sum = 0.0f;
  for (float v : profile) sum += v;
  if (sum > kEpsilon) {
    for (float& v : profile) v /= sum;
  }
}

// Accumulates means without copying the records they come from.
struct MeanAccumulator {
  std::array<float, 12> profile{};
  float clarity = 0.0f;
  float rms = 0.0f;
  std::size_t count = 0;

  void add(std::span<const float, 12> chroma, float tonalness, float level) noexcept {
    for (std::size_t i = 0; i < 12; ++i) profile[i] += chroma[i];
    clarity += tonalness;
    rms += level;
    ++count;
  }

  // Needs at least one added record, since a count of zero would divide 0 by 0 and fill the result
  // with NaN. The callers test count first.
  KeyEvidence evidence() const noexcept {
    KeyEvidence out;
    const auto n = static_cast<float>(count);
    for (std::size_t i = 0; i < 12; ++i) out.profile[i] = profile[i] / n;
    out.clarity = clarity / n;
    out.rms = rms / n;
    normalize_to_sum(out.profile);
    return out;
  }
};

}  // namespace

KeyEvidence window_key_evidence(const KeyTrackingInput& input, const tonality::KeyWindow& window) {
  MeanAccumulator from_summaries;
  for (const spectrum::SegmentSummary& s : input.summaries) {
    // Touching edges do not overlap: for a window from 4 to 8 s, a summary from 8 to 9 s stays
    // out. One from 7 to 9 s counts in full, not by its share.
    if (s.start_s < window.end_s && s.end_s > window.start_s) from_summaries.add(s.chroma, s.tonalness, s.rms);
  }
  if (from_summaries.count > 0) return from_summaries.evidence();

  MeanAccumulator from_frames;
  for (const spectrum::FrameFeatures& f : input.tonal_frames) {
    const float t = f.time_s();
    if (window.start_s <= t && t < window.end_s) from_frames.add(f.chroma(), f.tonalness(), f.rms());
  }
  if (from_frames.count > 0) return from_frames.evidence();
  return {};
}

std::array<float, 12> mean_chroma_profile(std::span<const spectrum::FrameFeatures> tonal_frames,
                                          const tonality::KeyTrackingConfig& config) {
  MeanAccumulator loud;
  for (const spectrum::FrameFeatures& f : tonal_frames) {
    if (f.rms() >= config.min_energy) loud.add(f.chroma(), f.tonalness(), f.rms());
  }
  if (loud.count == 0) return {};
  return loud.evidence().profile;
}

TrackedKeys track_key(const KeyTrackingInput& input, const tonality::KeyTrackingConfig& config,
                      std::string_view label) {
  if (!(input.duration_s > 0.0f && std::isfinite(input.duration_s))) return {tonality::no_key(label), {}};

  const std::vector<tonality::KeyWindow> windows = tonality::key_windows(config, input.duration_s);
  std::vector<std::vector<tonality::KeySegment>> candidates;
  candidates.reserve(windows.size());
  // Every window adds one entry, even on zero evidence, so that windows and candidates keep
  // matching indices for key_segments.
  for (const tonality::KeyWindow& window : windows) {
    const KeyEvidence evidence = window_key_evidence(input, window);
    candidates.push_back(
        tonality::window_key_candidates(evidence.profile, config, label, evidence.clarity, evidence.rms));
  }
  const std::vector<std::uint64_t> path = tonality::decode_key_path(candidates);
  std::vector<tonality::KeySegment> segments = tonality::key_segments(windows, candidates, path, label);

  // 0.04 is a floor under the configured limit: a setting of 0.01 acts as 0.04, while 0.1 stays
  // 0.1.
  const float threshold = std::max(config.min_segment_confidence, 0.04f);
  for (tonality::KeySegment& segment : segments) {
    if (segment.confidence < threshold) {
      // The segment stays in the list with its times, so the timeline keeps its place for it. This
      // has to happen before dominant_key reads the list.
      segment.mode = tonality::KeyMode::NoKey;
      segment.confidence = 0.0f;
    }
  }

  if (auto dominant = tonality::dominant_key(segments)) return {std::move(*dominant), std::move(segments)};
  const std::array<float, 12> profile = mean_chroma_profile(input.tonal_frames, config);
  return {tonality::key_from_profile(profile, label), std::move(segments)};
}

}  // namespace mln::service
