#pragma once
// Eased transitions and looping phases, kept per widget in window memory
// and advanced by the input time of each pass. Nothing runs between passes:
// a moving transition asks for the next frame, a loop for one in 16 ms.

#include <cstdint>

#include "kit/tessel/ui/context.hpp"

namespace tessel {

// One byte: 0 Linear, 1 EaseOutCubic, anything else Smoothstep.
using EaseCurve = std::uint8_t;
inline constexpr EaseCurve ease_linear = 0;
inline constexpr EaseCurve ease_out_cubic = 1;
inline constexpr EaseCurve ease_smoothstep = 2;

struct Transition {
  double start = 0.0;  // input time the leg started, seconds
  float from = 0.0f;
  float to = 0.0f;
  float duration = 0.0f;  // a full leg, seconds
  EaseCurve curve = ease_linear;
  bool scale_by_distance = false;
};

struct TransitionState {
  bool moving = false;
  float value = 0.0f;
};

struct Animated {
  float value = 0.0f;
  bool moving = false;
};

float ease(EaseCurve curve, float t) noexcept;
double input_time(const Context& ctx) noexcept;
TransitionState transition_value(const Transition& t, double now) noexcept;
Animated animate_transition(EaseCurve curve, Context& ctx, Id id, bool jump, bool scale_by_distance, float duration,
                            float target);
float cycle_phase(Context& ctx, Id id, bool suspended, bool active, float period);

}  // namespace tessel
