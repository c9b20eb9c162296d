#pragma once
// The 24 key templates the key detector correlates chroma with, and the
// clarity of a ranked list of key scores.

#include <array>
#include <span>

#include "core/tempo/shared_features.hpp"

namespace mln::tempo {

using KeyTemplate = std::array<float, 12>;

// Template k belongs to the key on tonic k: the mode's profile rotated so
// its tonic weight lands in bin k, scaled to unit length.
struct KeyTemplates {
  std::array<KeyTemplate, 12> major{};
  std::array<KeyTemplate, 12> minor{};
};

// The Krumhansl-Kessler probe-tone profiles, or with
// `use_alternative_profiles` Temperley's. Built afresh on every call.
KeyTemplates key_profile_templates(bool use_alternative_profiles);

// How far the first (best) score lies above the mean, relative to the
// spread: (s0 - mean) / (max - min), clamped to 0..1; 0 for fewer than two
// scores, no spread, or scores that are not numbers.
float key_clarity(std::span<const KeyScore> scores);

}  // namespace mln::tempo
