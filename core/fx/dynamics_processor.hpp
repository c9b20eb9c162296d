#pragma once
// A feed-forward downward compressor with a hard knee.
//
// The gain is smoothed in decibels: towards more reduction with the attack
// glide, towards less with the release glide, which runs 1.5 times faster
// while the target is below -40 dB so the gain recovers quickly from very deep
// reduction. Stereo frames are detected by their peak; mono samples by the
// larger of 0.7 x the peak and the RMS of the last 0.1 s, so a transient is
// caught at once without waiting for the window to fill.
//
// Lifecycle: new_dynamics_processor prepares (allocates the RMS window), the
// process functions run per sample and never allocate, reset returns to the
// state just after construction. The gain and the window carry over between
// the stereo and the mono entry point; only the mono one touches the window.

#include <cstdint>
#include <limits>
#include <vector>

#include "core/fx/stereo_frame.hpp"

namespace mln::fx {

// Construction inputs. A value left out or not finite takes the default
// below; an attack or release without a time freezes the gain in that
// direction (its coefficient stays 0).
struct DynamicsSpec {
  float sample_rate = 48000.0f;  // raised to at least 1
  float threshold_db = -20.0f;   // dBFS
  float ratio = 4.0f;            // raised to at least 1
  float attack_ms = std::numeric_limits<float>::quiet_NaN();
  float release_ms = std::numeric_limits<float>::quiet_NaN();
};

struct DynamicsProcessor {
  std::vector<double> window;        // squared mono samples of the last 0.1 s
  std::uint64_t window_position = 0;  // next slot to overwrite
  double window_sum = 0.0;            // running sum of window, never below 0
  float threshold_db = -20.0f;
  float ratio = 4.0f;                  // at least 1
  float attack_coefficient = 0.0f;     // per-sample glide towards more reduction
  float release_coefficient = 0.0f;    // per-sample glide towards less reduction
  float makeup = 1.0f;                 // linear output gain; callers may set it
  float gain_db = 0.0f;                // current gain, 0 or negative
  float sample_rate = 48000.0f;
  float fast_release_below_db = -40.0f;
};

// Thread: any. Realtime-safe: no (allocates the RMS window,
// max(round(0.1 rate), 1) doubles).
DynamicsProcessor new_dynamics_processor(const DynamicsSpec& spec);

// One stereo frame; both channels get the same gain. Non-finite samples count
// as 0, in the output too.
// Thread: the processor's owner. Realtime-safe: yes.
StereoFrame process_dynamics_stereo(DynamicsProcessor& processor, float left, float right) noexcept;

// One mono sample. Non-finite samples count as 0, in the output too.
// Thread: the processor's owner. Realtime-safe: yes.
float process_dynamics_mono(DynamicsProcessor& processor, float sample) noexcept;

// Gain 0 dB and an empty window; threshold, ratio, coefficients and makeup stay.
// Thread: the processor's owner. Realtime-safe: yes.
void reset_dynamics_processor(DynamicsProcessor& processor) noexcept;

}  // namespace mln::fx
