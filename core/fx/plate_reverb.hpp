#pragma once
// A plate-style reverb: mono input with pre-delay, four input diffusers, a
// four-line feedback delay network (damped, band-limited lines, modulated
// all-passes, a Householder matrix), two output all-pass chains for the left
// and right returns, an output stage (high-pass, low-pass, width) and a
// wet/dry mix.
//
// Lifecycle: new_plate_reverb gives every buffer its final length;
// process_reverb and reset_reverb never allocate.

#include <array>
#include <cstdint>

#include "core/fx/history_buffer.hpp"
#include "core/fx/smoother.hpp"
#include "core/fx/stereo_frame.hpp"

namespace mln::fx {

// An all-pass whose read point is swept: it reads (base_offset + m) samples
// back, m in 0 ..= the reverb's modulation_depth.
struct ModulatedAllPass {
  HistoryBuffer buffer;
  std::uint64_t base_offset = 0;
  float gain = 0.0f;
};

// One glide of the output stage, in double precision.
struct OutputGlide {
  double current = 0.0;
  double target = 0.0;
  double glide = 1.0;  // 1 = jump
};

struct OutputFilterSection {
  double left_state = 0.0;
  double right_state = 0.0;
  OutputGlide coefficient;  // one-pole G = g / (1 + g), g = tan(pi fc / rate)
  OutputGlide mix;          // 0 = section off, 1 = fully filtered
};

struct ReverbOutputStage {
  OutputFilterSection high_pass;
  OutputFilterSection low_pass;
  OutputGlide width;  // 1 = as is, 0 = mono
  bool active = false;
};

struct PlateReverb {
  std::array<ModulatedAllPass, 4> tank_allpasses;
  std::array<std::uint64_t, 4> tank_read_positions{};
  std::array<AllPass, 4> input_diffusers;
  std::array<HistoryBuffer, 4> tank_delays;
  std::array<float, 8> damping_states{};  // s1 of lines 0..3, then s2 of lines 0..3
  std::array<float, 4> lfo_phases{};      // radians
  std::array<float, 4> lfo_increments{};  // radians per sample
  std::array<AllPass, 4> output_allpasses;  // left 1, left 2, right 1, right 2
  std::uint64_t predelay_position = 0;
  std::uint64_t modulation_depth = 0;  // samples
  HistoryBuffer predelay;
  ReverbOutputStage output_stage;
  float damping_coefficient = 0.0f;   // the line's damping low-pass
  float highpass_coefficient = 0.0f;  // the low-pass subtracted after it
  Smoother input_diffusion;
  Smoother tank_diffusion;
  float decay = 0.54f;    // matrix feedback gain, 0 ..= 0.999
  float damping = 0.48f;  // 0 ..= 0.999
  float wet = 1.0f;       // the reverb's own wet/dry mix
  float predelay_ms = 12.0f;
  float sample_rate = 48000.0f;
  bool active = false;
};

// A reverb at `sample_rate` (48000 when not finite, else 8000 ..= 384000),
// silent and reset. Every value it picks is listed in the .cpp.
// Thread: any. Realtime-safe: no (allocates the lines).
PlateReverb new_plate_reverb(float sample_rate);

// One frame in, one frame out.
// Thread: the owner (audio). Realtime-safe: yes.
StereoFrame process_reverb(PlateReverb& reverb, float left, float right) noexcept;

// Finite values are clamped to 0 ..= 0.999 and stored; the damping low-pass
// is derived again either way.
// Thread: the owner (audio). Realtime-safe: yes.
void set_reverb_damping(PlateReverb& reverb, float damping) noexcept;

// Silence and restart: empty lines, glides at their targets, LFOs at their
// starting phases.
// Thread: the owner (audio). Realtime-safe: yes.
void reset_reverb(PlateReverb& reverb) noexcept;

}  // namespace mln::fx
