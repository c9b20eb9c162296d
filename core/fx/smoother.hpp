#pragma once
// A one-pole parameter glide: `current` moves towards `target` by
// `coefficient` of the distance per step.

namespace mln::fx {

struct Smoother {
  float current = 0.0f;
  float target = 0.0f;
  float coefficient = 1.0f;

  friend bool operator==(const Smoother&, const Smoother&) = default;
};

// One plain step, no snapping.
// Thread: the owner. Realtime-safe: yes.
inline float glide_smoother(Smoother& s) noexcept {
  s.current += (s.target - s.current) * s.coefficient;
  return s.current;
}

}  // namespace mln::fx
