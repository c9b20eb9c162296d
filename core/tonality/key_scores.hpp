#pragma once
// The key side of the detector: a key's score against a pitch-class
// profile, the overlapping windows of key tracking, the scored keys of one
// window, and the best key of a whole profile.
//
//   KeyTrackingConfig, KeyEstimate, KeyWindow
//   key_score              one key against a profile
//   key_windows            the analysis windows over a duration
//   window_key_candidates  24 keys and a no-key candidate (or no-key alone)
//   key_from_profile       the single best key of a profile
//   no_key                 the empty key
//
// Profiles are 12 values, index 0 = C. Every record copies the label.
//
// Thread: any. Realtime-safe: no.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/tonality/key_segment.hpp"

namespace mln::tonality {

using KeyProfile = std::span<const float, 12>;

// The defaults are the values the engine passes.
struct KeyTrackingConfig {
  float window_s = 4.0f;                // clamped to 4 ..= 12
  float min_energy = 0.005f;            // quieter windows have no key
  float min_segment_confidence = 0.1f;  // weaker segments lose their key (floor 0.04)

  friend bool operator==(const KeyTrackingConfig&, const KeyTrackingConfig&) = default;
};

struct KeyEstimate {
  std::string label;
  float confidence = 0.0f;
  KeyMode mode = KeyMode::NoKey;
  std::uint8_t tonic = 0;

  friend bool operator==(const KeyEstimate&, const KeyEstimate&) = default;
};

struct KeyWindow {
  float start_s = 0.0f;
  float end_s = 0.0f;

  friend bool operator==(const KeyWindow&, const KeyWindow&) = default;
};

// Krumhansl-Kessler probe-tone profiles, index = semitones above the tonic.
inline constexpr std::array<float, 12> kMajorKeyProfile{6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                                                        2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f};
inline constexpr std::array<float, 12> kMinorKeyProfile{6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f,
                                                        2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f};

struct KeyScore {
  float score = 0.0f;
  float profile_part = 0.0f;  // the correlation share of the score
};

// 0.65 x the scale-degree weighted profile + 0.35 x the cosine against the
// key's probe-tone profile; 0 for NoKey.
KeyScore key_score(KeyProfile profile, std::uint8_t tonic, KeyMode mode) noexcept;

// Windows of clamp(window_s, 4, 12) every half window (at least 1 s), the
// last ones cut at the duration; one window when the duration is shorter.
// None for a non-finite or non-positive duration.
std::vector<KeyWindow> key_windows(const KeyTrackingConfig& config, float duration_s);

// Tonic 0 Major, tonic 0 Minor, tonic 1 Major, ... then NoKey. A window of
// strength below 0.03 or energy below min_energy gets the no-key candidate
// alone.
std::vector<KeySegment> window_key_candidates(KeyProfile profile, const KeyTrackingConfig& config,
                                              std::string_view label, float strength, float energy);

KeyEstimate key_from_profile(KeyProfile profile, std::string_view label);

KeyEstimate no_key(std::string_view label);

}  // namespace mln::tonality
