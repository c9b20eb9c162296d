#pragma once
// A single-precision biquad section whose coefficients and state are kept
// apart, so an effect can redesign the one without touching the other.
//
//   y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2   (in this order, in f32)

#include <cmath>

#include "core/fft/biquad.hpp"

namespace mln::fx {

struct FloatBiquadCoefficients {
  float b0 = 1.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;
  float a1 = 0.0f;
  float a2 = 0.0f;

  friend bool operator==(const FloatBiquadCoefficients&, const FloatBiquadCoefficients&) = default;
};

struct FloatBiquadState {
  float x1 = 0.0f;
  float x2 = 0.0f;
  float y1 = 0.0f;
  float y2 = 0.0f;

  friend bool operator==(const FloatBiquadState&, const FloatBiquadState&) = default;
};

// Each of the five double coefficients rounded to f32.
// Thread: any. Realtime-safe: yes.
inline FloatBiquadCoefficients narrow_biquad(const fft::BiquadCoefficients& c) noexcept {
  return {static_cast<float>(c.b0), static_cast<float>(c.b1), static_cast<float>(c.b2),
          static_cast<float>(c.a1), static_cast<float>(c.a2)};
}

// One sample through the section. A non-finite result clears the state and
// gives 0, so a blown-up filter starts again from silence instead of ringing
// NaN for ever.
// Thread: the state's owner. Realtime-safe: yes.
inline float process_float_biquad(const FloatBiquadCoefficients& c, FloatBiquadState& s,
                                  float x) noexcept {
  const float y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
  if (!std::isfinite(y)) {
    s = {};
    return 0.0f;
  }
  s.x2 = s.x1;
  s.x1 = x;
  s.y2 = s.y1;
  s.y1 = y;
  return y;
}

}  // namespace mln::fx
