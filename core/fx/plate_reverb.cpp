#include "core/fx/plate_reverb.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/base/numeric.hpp"

namespace mln::fx {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// --- Construction values -----------------------------------------------------
// Line lengths of Dattorro's plate ("Effect Design, Part 1", JAES 1997), given
// at 29761 Hz: input diffusers, then the tank in our line order (line 0 and 2
// take the input, lines 0-1 form the left half and 2-3 the right), with the
// all-pass that follows each line's damping.
constexpr double kPlateRate = 29761.0;
constexpr std::array<double, 4> kDiffuserLengths = {142, 107, 379, 277};
constexpr std::array<double, 4> kTankDelayLengths = {4453, 3720, 4217, 3163};
constexpr std::array<double, 4> kTankAllpassLengths = {672, 1800, 908, 2656};
constexpr double kExcursion = 16;  // the plate's modulation excursion, samples
// The output chains are Freeverb's first two all-passes (at 44100 Hz), the
// right side spread by its 23 samples, with its gain of 0.5.
constexpr double kFreeverbRate = 44100.0;
constexpr std::array<double, 4> kOutputAllpassLengths = {556, 441, 556 + 23, 441 + 23};
constexpr float kOutputAllpassGain = 0.5f;
// Four slightly different LFO rates near the plate's 1 Hz, so the sweeps of
// the lines never line up.
constexpr std::array<float, 4> kLfoHz = {0.8f, 0.9f, 1.0f, 1.1f};
constexpr double kMaxPredelayMs = 100.0;
constexpr float kLineHighPassHz = 40.0f;    // lows taken out of the damped lines
constexpr double kReturnHighPassHz = 120.0;  // keeps the bass out of the tail
constexpr double kReturnLowPassHz = 9000.0;
constexpr double kOutputGlideMs = 20.0;
constexpr float kDiffusionGlideMs = 50.0f;
constexpr float kInitialPredelayMs = 12.0f;
constexpr float kInitialDecay = 0.54f;
constexpr float kInitialDamping = 0.48f;
// The studio stage sets its own return level, so the reverb outputs wet only.
constexpr float kInitialWet = 1.0f;

bool is_prime(std::uint64_t n) {
  if (n < 2) return false;
  for (std::uint64_t d = 2; d * d <= n; ++d) {
    if (n % d == 0) return false;
  }
  return true;
}

// The length scaled to the rate, raised to the next prime not taken yet, so
// no two lines share a factor and their echoes never coincide.
std::size_t prime_length(double length, double from_rate, double rate, std::vector<std::uint64_t>& taken) {
  // The floor of 2 is the smallest prime. At 29761 Hz a length of 142 stays 142 and is raised to
  // 149. The taken list is shared by all lines of one reverb, so the order of the calls decides
  // which line gets a prime that two of them would reach.
  std::uint64_t n = std::max<std::uint64_t>(round_saturating<std::uint64_t>(length * rate / from_rate), 2);
  while (!is_prime(n) || std::find(taken.begin(), taken.end(), n) != taken.end()) ++n;
  taken.push_back(n);
  return static_cast<std::size_t>(n);
}

double one_pole_coefficient(double hz, double rate) {
  // The cap keeps the tangent away from its pole at half the rate. At 8000 Hz the 9000 Hz return
  // low-pass is therefore computed at 3600 Hz.
  const double g = std::tan(std::numbers::pi * std::min(hz, 0.45 * rate) / rate);
  return g / (1.0 + g);
}

// The share of the remaining distance to cover per sample, so that about 63 % is covered after ms
// milliseconds. For 20 ms at 48000 Hz that is 960 samples and a share of about 0.00104.
double glide_for_ms(double ms, double rate) { return 1.0 - std::exp(-1.0 / (ms / 1000.0 * rate)); }

// --- Processing ----------------------------------------------------------------

void step_glide(OutputGlide& g) noexcept {
  if (g.glide == 1.0) {
    g.current = g.target;
    return;
  }
  const double difference = g.target - g.current;
  // If the difference overflows, the same step is computed as a weighted sum, which does not need
  // it.
  g.current = std::isfinite(difference) ? g.current + g.glide * difference
                                        : g.glide * g.target + (1.0 - g.glide) * g.current;
}

// Zeroing tiny states stops a decaying tail from sinking into subnormal numbers, which are slow on
// many processors.
double flush_tiny(double v) noexcept { return std::fabs(v) < 1e-24 ? 0.0 : v; }

// One channel of a one-pole section; returns the low-pass.
double one_pole_low_pass(double x, double& state, double coefficient) noexcept {
  // The state holds the output plus half a step more, not the output itself. With coefficient 0.5,
  // state 0 and a steady input of 1, the first output is 0.5 and the state becomes 1, so the
  // second output is 1.
  const double v = (x - state) * coefficient;
  const double lp = state + v;
  state = flush_tiny(lp + v);
  return lp;
}

void run_section(OutputFilterSection& s, double& left, double& right, bool high_pass) noexcept {
  step_glide(s.mix);
  // Once the section has faded out it is skipped and its states are cleared, so that switching it
  // on again does not release old signal. The coefficient does not glide while the section is off.
  if (s.mix.target == 0.0 && s.mix.current <= 1e-10) {
    s.left_state = 0.0;
    s.right_state = 0.0;
    s.mix.current = 0.0;
    s.mix.target = 0.0;
    return;
  }
  step_glide(s.coefficient);
  const double g = s.coefficient.current;
  const double m = s.mix.current;
  const double lp_left = one_pole_low_pass(left, s.left_state, g);
  const double lp_right = one_pole_low_pass(right, s.right_state, g);
  if (high_pass) {
    left += m * ((left - lp_left) - left);
    right += m * ((right - lp_right) - right);
  } else {
    left += m * (lp_left - left);
    right += m * (lp_right - right);
  }
}

StereoFrame run_output_stage(ReverbOutputStage& stage, float a, float b) noexcept {
  stage.active = true;
  double left = a;
  double right = b;
  run_section(stage.high_pass, left, right, true);
  run_section(stage.low_pass, left, right, false);
  step_glide(stage.width);
  const double w = stage.width.current;
  if (w == 0.0) {
    left = right = (left + right) * 0.5;
  } else if (w != 1.0) {
    // Scales the difference between the sides and leaves their sum alone. With width 0.5, left 1
    // and right 0, e is -0.25 and the result is 0.75 and 0.25.
    const double e = (w - 1.0) * (left - right) / 2.0;
    left += e;
    right -= e;
  }
  return {static_cast<float>(left), static_cast<float>(right)};
}

void reset_output_stage(ReverbOutputStage& stage) noexcept {
  for (OutputFilterSection* s : {&stage.high_pass, &stage.low_pass}) {
    s->coefficient.current = s->coefficient.target;
    s->mix.current = s->mix.target;
    s->left_state = 0.0;
    s->right_state = 0.0;
  }
  stage.width.current = stage.width.target;
  stage.active = false;
}

}  // namespace

PlateReverb new_plate_reverb(float sample_rate) {
  PlateReverb r;
  r.sample_rate = std::isfinite(sample_rate) ? std::clamp(sample_rate, 8000.0f, 384000.0f) : 48000.0f;
  const double rate = r.sample_rate;
  std::vector<std::uint64_t> taken;

  r.modulation_depth = std::max<std::uint64_t>(round_saturating<std::uint64_t>(kExcursion * rate / kPlateRate), 1);
  for (std::size_t i = 0; i < 4; ++i) {
    r.input_diffusers[i].buffer = new_history_buffer(prime_length(kDiffuserLengths[i], kPlateRate, rate, taken));
    r.tank_delays[i] = new_history_buffer(prime_length(kTankDelayLengths[i], kPlateRate, rate, taken));
    ModulatedAllPass& tank = r.tank_allpasses[i];
    tank.buffer = new_history_buffer(prime_length(kTankAllpassLengths[i], kPlateRate, rate, taken));
    // The swept read stays within the line: the nominal delay is its length
    // and the sweep reaches back from there.
    tank.base_offset = tank.buffer.samples.size() - 1 - r.modulation_depth;
    assert(tank.base_offset + r.modulation_depth < tank.buffer.samples.size());
    r.output_allpasses[i].buffer =
        new_history_buffer(prime_length(kOutputAllpassLengths[i], kFreeverbRate, rate, taken));
    r.output_allpasses[i].gain = kOutputAllpassGain;
    r.lfo_increments[i] = kTwoPi * kLfoHz[i] / r.sample_rate;
  }
  // The extra slot makes the full 100 ms reachable: the current sample is written before the read,
  // so N slots allow delays of 0 to N - 1.
  r.predelay = new_history_buffer(round_saturating<std::size_t>(kMaxPredelayMs / 1000.0 * rate) + 1);

  r.highpass_coefficient = 1.0f - std::exp(-kTwoPi * kLineHighPassHz / r.sample_rate);
  const double output_glide = glide_for_ms(kOutputGlideMs, rate);
  r.output_stage.high_pass.coefficient = {0.0, one_pole_coefficient(kReturnHighPassHz, rate), output_glide};
  r.output_stage.low_pass.coefficient = {0.0, one_pole_coefficient(kReturnLowPassHz, rate), output_glide};
  r.output_stage.high_pass.mix = {0.0, 1.0, output_glide};
  r.output_stage.low_pass.mix = {0.0, 1.0, output_glide};
  r.output_stage.width = {0.0, 1.0, output_glide};

  const float diffusion_glide = 1.0f - std::exp(-1.0f / (kDiffusionGlideMs / 1000.0f * r.sample_rate));
  r.input_diffusion = {0.0f, 1.0f, diffusion_glide};
  r.tank_diffusion = {0.0f, 1.0f, diffusion_glide};
  r.decay = kInitialDecay;
  r.wet = kInitialWet;
  r.predelay_ms = kInitialPredelayMs;
  set_reverb_damping(r, kInitialDamping);
  // The glides above start at 0 with their targets set. This reset moves them to the targets, so a
  // new reverb does not fade in, and it also gives the LFOs their starting phases.
  reset_reverb(r);
  return r;
}

void set_reverb_damping(PlateReverb& r, float damping) noexcept {
  if (std::isfinite(damping)) r.damping = std::clamp(damping, 0.0f, 0.999f);
  // The cutoff falls as damping rises: 11000 Hz at 0, 6440 Hz at 0.48 and about 1510 Hz at 0.999.
  // It depends on sample_rate, which must be set first.
  r.damping_coefficient = 1.0f - std::exp(-kTwoPi * (1500.0f + 9500.0f * (1.0f - r.damping)) / r.sample_rate);
}

void reset_reverb(PlateReverb& r) noexcept {
  r.active = false;
  r.input_diffusion.current = r.input_diffusion.target;
  r.tank_diffusion.current = r.tank_diffusion.target;
  reset_output_stage(r.output_stage);
  for (std::size_t i = 0; i < 4; ++i) {
    clear_history(r.tank_allpasses[i].buffer);
    clear_history(r.input_diffusers[i].buffer);
    clear_history(r.tank_delays[i]);
    clear_history(r.output_allpasses[i].buffer);
    r.tank_read_positions[i] = 0;
  }
  clear_history(r.predelay);
  r.predelay_position = 0;
  r.damping_states.fill(0.0f);
  constexpr float pi = std::numbers::pi_v<float>;
  r.lfo_phases = {0.0f, pi / 3.0f, 2.0f * pi / 3.0f, pi};
}

StereoFrame process_reverb(PlateReverb& r, float left, float right) noexcept {
  r.active = true;
  const float x = (left + right) * 0.5f;
  const std::size_t pre_length = r.predelay.samples.size();
  write_history(r.predelay, static_cast<std::size_t>(r.predelay_position), x);
  // At 12 ms and 48000 Hz this is 576 samples. The limit keeps the subtraction below from going
  // under zero and the read inside the line.
  const std::uint64_t delay = std::min<std::uint64_t>(
      saturating_cast<std::uint64_t>(r.predelay_ms * r.sample_rate / 1000.0f), pre_length - 1);
  float u = r.predelay.samples[(pre_length - delay + r.predelay_position) % pre_length];
  r.predelay_position = (r.predelay_position + 1) % pre_length;

  const float diffusion = glide_smoother(r.input_diffusion);
  constexpr std::array<float, 4> kDiffuserGains = {0.75f, 0.75f, 0.625f, 0.625f};
  for (std::size_t i = 0; i < 4; ++i) {
    r.input_diffusers[i].gain = kDiffuserGains[i] * diffusion;
    u = process_allpass(r.input_diffusers[i], u);
  }
  const float tank_gain = 0.618f * glide_smoother(r.tank_diffusion);

  std::array<float, 4> o{};
  for (std::size_t i = 0; i < 4; ++i) {
    const HistoryBuffer& line = r.tank_delays[i];
    // This is the oldest sample of the line. The same slot is overwritten in the feedback loop
    // further down, so the delay is the full line length; the position must not advance between
    // the two.
    const float y = line.samples[static_cast<std::size_t>(r.tank_read_positions[i])];
    float& s1 = r.damping_states[i];
    float& s2 = r.damping_states[4 + i];
    s1 += (y - s1) * r.damping_coefficient;
    s2 += (s1 - s2) * r.highpass_coefficient;
    // s1 is the damped signal and s2 follows its lows, so the difference keeps the band between
    // the two cutoffs.
    const float h = s1 - s2;

    const float phase = r.lfo_phases[i];
    r.lfo_phases[i] = phase + r.lfo_increments[i];
    if (r.lfo_phases[i] > kTwoPi) r.lfo_phases[i] -= kTwoPi;
    // The sine is mapped from -1..1 to 0..depth: with depth 16, phase 0 gives 8 and a quarter turn
    // gives 16. The limit guards the reach that base_offset was built for.
    const std::uint64_t m = std::min(
        round_saturating<std::uint64_t>((std::sin(phase) + 1.0f) * 0.5f * static_cast<float>(r.modulation_depth)),
        r.modulation_depth);

    ModulatedAllPass& tank = r.tank_allpasses[i];
    HistoryBuffer& b = tank.buffer;
    const std::size_t n = b.samples.size();
    // Adding n first keeps the unsigned sum from wrapping, since the offset is at most n - 1. The
    // read comes before the write into the current slot.
    const float v = b.samples[(b.position + n - (m + tank.base_offset)) % n];
    tank.gain = tank_gain;
    o[i] = v - tank.gain * h;
    write_history(b, static_cast<std::size_t>(b.position), h + tank.gain * o[i]);
    b.position = (b.position + 1) % n;
  }

  // Householder feedback: each line gets the sum of the others less itself.
  const float sum = 0.5f * (o[0] + o[1] + o[2] + o[3]);
  for (std::size_t i = 0; i < 4; ++i) {
    float value = (sum - 2.0f * 0.5f * o[i]) * r.decay;
    if (i == 0 || i == 2) value += u;
    HistoryBuffer& line = r.tank_delays[i];
    write_history(line, static_cast<std::size_t>(r.tank_read_positions[i]), value);
    r.tank_read_positions[i] = (r.tank_read_positions[i] + 1) % line.samples.size();
  }

  float a = (o[0] + o[1]) * 0.7f;
  a = process_allpass(r.output_allpasses[1], process_allpass(r.output_allpasses[0], a));
  float b = (o[2] + o[3]) * 0.7f;
  b = process_allpass(r.output_allpasses[3], process_allpass(r.output_allpasses[2], b));

  const StereoFrame wet = run_output_stage(r.output_stage, a, b);
  // The dry part uses the original left and right, not the mono sum that feeds the tank. At wet =
  // 1 it drops out.
  return {wet.left * r.wet + left * (1.0f - r.wet), wet.right * r.wet + right * (1.0f - r.wet)};
}

}  // namespace mln::fx
