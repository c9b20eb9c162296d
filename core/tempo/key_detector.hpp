#pragma once
// The key of a passage from its chroma vectors, by matching them against the
// 24 rotated key profiles.
//
//   template_score          weighted correlation of the vectors with a template
//   detect_key              one profile set, per-mode normalised, fifth boost
//   detect_key_ensemble     the Krumhansl-Kessler and Temperley sets combined
//   detect_key_mode_aware   then major or minor from the 3rd, 6th and 7th
//   detect_key_multi_scale  sliding segments of several lengths, by clarity
//
// Every entry point fails as detect_key does, in this order: "Empty chroma
// vectors", "Chroma vectors must have 12 elements, got {}", "Chroma vector at
// index {} has {} elements, expected 12", "frame_weights length mismatch:
// got {}, expected {}". Confidence is clamp((s0 - s1) / s0, 0, 1) for the
// chosen key's score s0 against the best other s1, 0 when s0 <= 0.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/tempo/dsp_error.hpp"
#include "core/tempo/key_templates.hpp"
#include "core/tempo/shared_features.hpp"

namespace mln::tempo {

struct KeyDetection {
  std::vector<KeyScore> ranked;  // the 24 keys, best first
  std::vector<KeyScore> top;     // the first three (mode-aware: the chosen key among them)
  MusicalKey key;
  float confidence = 0.0f;
  friend bool operator==(const KeyDetection&, const KeyDetection&) = default;
};

using FrameWeights = std::optional<std::span<const float>>;

// Sum over frames of weight x (chroma . template); frames with a weight <= 0
// are skipped and only as many frames as weights are used. Without weights
// every frame counts once.
float template_score(std::span<const std::vector<float>> chroma, FrameWeights weights,
                     const KeyTemplate& key_template);

Result<KeyDetection, DspError> detect_key(std::span<const std::vector<float>> chroma,
                                          const KeyTemplates& templates, FrameWeights weights);

// Both sets' scores mixed by kk_weight and temp_weight (their shares of the
// sum; 0.5 each when the sum is at most 1e-9).
Result<KeyDetection, DspError> detect_key_ensemble(std::span<const std::vector<float>> chroma,
                                                   FrameWeights weights, float kk_weight,
                                                   float temp_weight);

// detect_key, then: with leading_tone and leading_weight > 0 each minor key
// gains by how much its leading tone beats its flat seventh; the mode of the
// best key turns when the profile's 3rd, 6th and 7th degrees point clearly
// the other way and the other mode's score is at least clamp(switch_ratio,
// 0, 1) of its own.
Result<KeyDetection, DspError> detect_key_mode_aware(std::span<const std::vector<float>> chroma,
                                                     const KeyTemplates& templates,
                                                     FrameWeights weights, float margin,
                                                     float switch_ratio, float leading_weight,
                                                     bool leading_tone);

struct MultiScaleKeyParams {
  std::vector<std::size_t> segment_lengths{};  // vectors; 0 or beyond the input skipped
  std::size_t segment_hop = 1;               // vectors, at least 1
  std::optional<std::vector<float>> segment_weights{};  // per length; 1 beyond the list
  float min_clarity = 0.0f;
  float switch_ratio = 0.0f;
  float leading_weight = 0.0f;
  float margin = 0.0f;
  bool mode_check = false;
  bool leading_tone = false;
};

// Every segment whose key clarity reaches min_clarity votes with its scores
// times clarity times its length's weight; with no such segment, one
// detection over the whole input. Also fails with "No segment lengths
// provided for multi-scale detection".
Result<KeyDetection, DspError> detect_key_multi_scale(std::span<const std::vector<float>> chroma,
                                                      const KeyTemplates& templates,
                                                      FrameWeights weights,
                                                      const MultiScaleKeyParams& params);

}  // namespace mln::tempo
