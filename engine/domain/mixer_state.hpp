#pragma once
// The loop region and mixer strip records shared by the session document and
// the project document's session part.

#include <cstdint>

namespace mln::domain {

struct LoopRegion {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  bool enabled = false;

  friend bool operator==(const LoopRegion&, const LoopRegion&) = default;
};

// One mixer strip: gain 0..2, mute and solo.
struct StemMixState {
  float volume = 1.0f;
  bool muted = false;
  bool soloed = false;

  friend bool operator==(const StemMixState&, const StemMixState&) = default;
};

}  // namespace mln::domain
