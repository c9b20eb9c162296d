/*
 * Shifts the pitch of a stereo block by reading each channel's recent samples at a moving delay.
 * shift_pitch_block loads the amount, set_pitch_semitones turns it into a ratio and a phase step,
 * and shift_pitch_sample stores one sample and blends two reads taken half a sweep apart. Each
 * channel needs its own shifter from new_pitch_shifter, since history, write index and phase carry
 * over from sample to sample and from block to block.
 */
#include "core/fx/pitch_shifter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/numeric.hpp"
#include "core/base/saturating_sub.hpp"

namespace mln::fx {
namespace {

// Remainder of v by 1 folded into [0, 1); 0 for what cannot be folded.
float wrap_unit(float v) noexcept {
  float r = std::fmod(v, 1.0f);
  if (r < 0.0f) r += 1.0f;
  // For a tiny negative v, adding 1 can round to exactly 1, which lies outside the range, so it
  // becomes 0.
  if (!std::isfinite(r) || r >= 1.0f) return 0.0f;
  return r;
}

double wrap_to(double v, double n) noexcept {
  double r = std::fmod(v, n);
  if (r < 0.0) r += n;
  if (!std::isfinite(r) || r >= n) return 0.0;
  return r;
}

// Raised-cosine weight of a tap at sweep phase p: 0 at the jump, 1 mid-sweep.
float tap_weight(float p) noexcept {
  const float q = wrap_unit(p);
  return 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * q);
}

float read_tap(const PitchShifter& s, float p) noexcept {
  const std::size_t n = s.history.size();
  const float u = s.ratio < 1.0f ? p : 1.0f - p;  // down: delay grows; up: it shrinks
  double d = static_cast<double>(u) * static_cast<double>(static_cast<float>(s.window_length));
  d = std::isfinite(d) ? std::clamp(d, 0.0, static_cast<double>(saturating_sub(n, 2))) : 0.0;
  // write_index already points past the sample just written, so d = 0 reads it.
  const double r = wrap_to(static_cast<double>(s.write_index) - d - 1.0, static_cast<double>(n));
  const std::uint64_t whole = saturating_cast<std::uint64_t>(std::floor(r));
  const std::size_t i = static_cast<std::size_t>(whole % n);
  const float f = std::clamp(static_cast<float>(r - static_cast<double>(whole)), 0.0f, 1.0f);
  // A fractional r falls between slot i and the next one. At d = 0 the fraction is 0, so the slot
  // after the newest sample, which holds the oldest, gets no weight.
  return (1.0f - f) * s.history[i] + f * s.history[(i + 1) % n];
}

}  // namespace

std::shared_ptr<PitchControl> new_pitch_control() { return std::make_shared<PitchControl>(); }

PitchShifter new_pitch_shifter(float sample_rate) {
  PitchShifter s;
  s.sample_rate = std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 384000.0f) : 48000.0f;
  s.window_length =
      std::clamp<std::uint64_t>(round_saturating<std::uint64_t>(0.06f * s.sample_rate), 256, 4096);
  s.history.assign(4 * s.window_length, 0.0f);
  return s;
}

void set_pitch_semitones(PitchShifter& s, float semitones) noexcept {
  const float wanted = std::isfinite(semitones) ? std::clamp(semitones, -24.0f, 24.0f) : 0.0f;
  if (std::fabs(wanted - s.semitones) < 0.001f) return;
  s.semitones = wanted;
  s.ratio = std::exp2(wanted / 12.0f);
  const float window = static_cast<float>(std::max<std::uint64_t>(s.window_length, 1));
  // The delay changes by |ratio - 1| samples per sample. At 48000 Hz and +12 semitones the ratio
  // is 2 and the window 2880, so the step is 1/2880 and a tap advances two samples for each one
  // written.
  s.phase_step = std::min(std::fabs(s.ratio - 1.0f) / window, 0.25f);
  if (s.phase_step == 0.0f) s.phase = 0.0f;
}

float shift_pitch_sample(PitchShifter& s, float sample) noexcept {
  const float x = std::clamp(sample, -1.0f, 1.0f);
  // Stored even when nothing is shifted, so that a later change of amount finds past input to
  // read.
  s.history[s.write_index] = x;
  s.write_index = (s.write_index + 1) % s.history.size();
  if (s.phase_step == 0.0f) return x;

  const float phase_b = wrap_unit(s.phase + 0.5f);
  const float value_a = read_tap(s, s.phase);
  const float value_b = read_tap(s, phase_b);
  const float weight_a = tap_weight(s.phase);
  const float weight_b = tap_weight(phase_b);
  // Phases half a sweep apart have weights that add up to 1, such as 0.095 at 0.1 and 0.905 at
  // 0.6, and a tap jumps while its own weight is 0.
  const float y = (value_a * weight_a + value_b * weight_b) / std::max(weight_a + weight_b, 0.000001f);
  s.phase = wrap_unit(s.phase + s.phase_step);
  return std::clamp(y, -1.0f, 1.0f);
}

void shift_pitch_block(const PitchControl& control, PitchShifter& left_shifter,
                       PitchShifter& right_shifter, std::span<float> left,
                       std::span<float> right) noexcept {
  const float semitones = control.load();
  set_pitch_semitones(left_shifter, semitones);
  set_pitch_semitones(right_shifter, semitones);
  for (float& x : left) x = shift_pitch_sample(left_shifter, x);
  for (float& x : right) x = shift_pitch_sample(right_shifter, x);
}

}  // namespace mln::fx
