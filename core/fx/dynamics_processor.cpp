/*
 * Compresses samples with a hard knee, applying the gain itself. Both entry points replace
 * non-finite input with 0, derive a level and pass it to step_gain, which moves the shared gain_db
 * and returns a linear factor. The mono path also keeps a ring of squared samples with a running
 * sum for its RMS.
 */
#include "core/fx/dynamics_processor.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>

#include "core/base/numeric.hpp"

namespace mln::fx {
namespace {

// Levels below this count as silence (-200 dB).
constexpr float kSilenceLevel = 1e-10f;
constexpr float kSilenceDb = -200.0f;

float glide_coefficient(float ms, float rate) noexcept {
  // The time constant is at least one sample, so the coefficient never exceeds about 0.63.
  return 1.0f - std::exp(-1.0f / std::max(std::max(ms, 0.01f) * rate / 1000.0f, 1.0f));
}

// The gain computer and its smoothing: returns the linear gain for `level`.
float step_gain(DynamicsProcessor& p, float level) noexcept {
  const float level_db = level < kSilenceLevel ? kSilenceDb : 20.0f * std::log10(level);
  const float over = level_db - p.threshold_db;
  // With threshold -20 and ratio 4, a level of -8 dB is 12 over and gives a target of -9 dB.
  float target = over > 0.0f ? -over * (1.0f - 1.0f / p.ratio) : 0.0f;
  if (!std::isfinite(target)) target = 0.0f;
  // The glide feeds on its own last value, so a NaN left here would persist in each later gain.
  if (!std::isfinite(p.gain_db)) p.gain_db = 0.0f;
  if (p.gain_db > target) {
    p.gain_db += (target - p.gain_db) * p.attack_coefficient;
  } else {
    float c = p.release_coefficient;
    // At ratio 4 this needs a level more than about 53.3 dB over the threshold. The cap at 1 stops
    // the step from passing its target.
    if (target < p.fast_release_below_db) c = std::min(1.5f * c, 1.0f);
    p.gain_db += (target - p.gain_db) * c;
  }
  return std::pow(10.0f, p.gain_db / 20.0f);
}

float finite_or_zero(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

}  // namespace

DynamicsProcessor new_dynamics_processor(const DynamicsSpec& spec) {
  DynamicsProcessor p;
  const float rate = std::isfinite(spec.sample_rate) ? std::max(spec.sample_rate, 1.0f) : 48000.0f;
  p.sample_rate = rate;
  // 48000 Hz gives 4800 slots; at 1 Hz the rounding gives 0, and the minimum of one slot keeps the
  // RMS division valid.
  const std::uint64_t n = std::max<std::uint64_t>(round_saturating<std::uint64_t>(0.1f * rate), 1);
  p.window.assign(static_cast<std::size_t>(n), 0.0);
  if (std::isfinite(spec.threshold_db)) p.threshold_db = spec.threshold_db;
  if (std::isfinite(spec.ratio)) p.ratio = std::max(spec.ratio, 1.0f);
  if (std::isfinite(spec.attack_ms)) p.attack_coefficient = glide_coefficient(spec.attack_ms, rate);
  if (std::isfinite(spec.release_ms)) p.release_coefficient = glide_coefficient(spec.release_ms, rate);
  return p;
}

StereoFrame process_dynamics_stereo(DynamicsProcessor& p, float left, float right) noexcept {
  left = finite_or_zero(left);
  right = finite_or_zero(right);
  const float gain = step_gain(p, std::max(std::fabs(left), std::fabs(right)));
  return {left * gain * p.makeup, right * gain * p.makeup};
}

float process_dynamics_mono(DynamicsProcessor& p, float sample) noexcept {
  const float x = finite_or_zero(sample);
  const double squared = static_cast<double>(x) * static_cast<double>(x);
  const std::size_t n = p.window.size();
  assert(n > 0 && "a processor comes from new_dynamics_processor");
  // The oldest square must leave the sum before its slot is overwritten. Clamping at 0 stops
  // rounding from handing sqrt a negative number.
  p.window_sum = std::max(p.window_sum - p.window[p.window_position] + squared, 0.0);
  p.window[p.window_position] = squared;
  if (++p.window_position == n) {
    // Once per window the running sum is taken afresh, so rounding never builds up.
    p.window_position = 0;
    p.window_sum = std::max(std::accumulate(p.window.begin(), p.window.end(), 0.0), 0.0);
  }
  const float peak = 0.7f * std::fabs(x);
  // Slots not yet filled count as zeros. After silence, one sample of 1.0 in 4800 slots gives an
  // RMS near 0.014, so the 0.7 peak sets the level.
  const double rms = std::sqrt(p.window_sum / static_cast<double>(n));
  const float level = std::isnan(rms) ? peak : std::max(peak, static_cast<float>(rms));
  return x * step_gain(p, level) * p.makeup;
}

void reset_dynamics_processor(DynamicsProcessor& p) noexcept {
  std::fill(p.window.begin(), p.window.end(), 0.0);
  p.window_position = 0;
  p.window_sum = 0.0;
  p.gain_db = 0.0f;
}

}  // namespace mln::fx
