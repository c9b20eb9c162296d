/*
 * Turns settings messages into compressor and limiter coefficients between blocks, then runs both
 * stages one stereo frame at a time. A frame passes the compressor when that is active, and the
 * limiter then works out the gain that the louder channel needs. Both channels take the same gain,
 * and the limiter's gain, hold and envelope carry over from frame to frame.
 */
#include "core/fx/master_bus.hpp"

#include <algorithm>
#include <cmath>

#include "core/fx/parameter_range.hpp"

namespace mln::fx {
namespace {

float finite_or_zero(float v) noexcept { return std::isfinite(v) ? v : 0.0f; }

void configure_limiter(PeakLimiter& limiter, float ceiling, float release_ms) noexcept {
  limiter.ceiling = sanitise_parameter(ceiling, 0.95f, 0.01f, 1.0f);
  const float release = sanitise_parameter(release_ms, 60.0f, 1.0f, 5000.0f);
  // At 60 ms and 48000 Hz the exponent is -1/2880, so each sample closes about 0.035% of the
  // distance to unity.
  limiter.release_coefficient = 1.0f - std::exp(-1.0f / (release * limiter.sample_rate / 1000.0f));
  limiter.slow_release_coefficient =
      1.0f - std::exp(-1.0f / (6.0f * release * limiter.sample_rate / 1000.0f));
}

CompressorParameters compressor_parameters(const MasterBusSettings& s) noexcept {
  return {s.threshold, s.ratio, s.attack, s.release, s.knee, s.makeup};
}

}  // namespace

MasterBus new_master_bus(float sample_rate) noexcept {
  MasterBus bus;
  bus.sample_rate = std::isfinite(sample_rate) && sample_rate > 0.0f ? sample_rate : 48000.0f;
  bus.compressor = new_compressor_core(CompressorParameters{}, bus.sample_rate);
  bus.limiter.sample_rate = bus.sample_rate;
  bus.limiter.envelope_coefficient = 1.0f - std::exp(-1.0f / (0.12f * bus.sample_rate));
  configure_limiter(bus.limiter, 0.95f, 60.0f);
  return bus;
}

void update_master_bus(MasterBus& bus, const MasterBusSettings& s) noexcept {
  const bool enable = (s.flags & MasterBusSettings::compressor_enabled) != 0;
  if (enable && bus.compressor_active) {
    set_compressor_parameters(bus.compressor, compressor_parameters(s));
  } else if (enable) {
    // The core from an earlier active spell may still hold its old gain, so switching on builds a
    // new one.
    bus.compressor = new_compressor_core(compressor_parameters(s), bus.sample_rate);
    bus.compressor_active = true;
  } else {
    bus.compressor_active = false;
  }
  configure_limiter(bus.limiter, s.ceiling, s.limiter_release);
}

StereoFrame process_master_bus(MasterBus& bus, float left, float right) noexcept {
  float l = finite_or_zero(left);
  float r = finite_or_zero(right);
  if (bus.compressor_active) {
    const float g = compress_frame(bus.compressor, l, r);
    l *= g;
    r *= g;
  }

  PeakLimiter& lim = bus.limiter;
  // An infinite product would make t 0 and then infinity times 0, a NaN that the final clamp lets
  // through.
  l = finite_or_zero(l);
  r = finite_or_zero(r);
  const float peak = std::max(std::fabs(l), std::fabs(r));
  // At ceiling 0.95 a peak of 1.9 gives 0.5; peaks up to the ceiling give exactly 1.
  const float t = lim.ceiling / std::max(lim.ceiling, peak);
  if (lim.adaptive_release > 0.0f) {
    lim.adaptive_envelope += (std::min(2.0f * (1.0f - t), 1.0f) - lim.adaptive_envelope) * lim.envelope_coefficient;
  }
  if (t < 1.0f && lim.gain >= t) {
    lim.gain = t;
    lim.hold_counter = lim.hold_length;
  } else if (lim.hold_counter > 0) {
    --lim.hold_counter;
  } else {
    const float c = lim.release_coefficient + (lim.slow_release_coefficient - lim.release_coefficient) *
                                                  lim.adaptive_release * lim.adaptive_envelope;
    // The cap at t keeps the release from rising past what the present peak allows.
    lim.gain = std::min(t, lim.gain + (1.0f - lim.gain) * c);
  }
  if (t == 1.0f && lim.gain > 0.999999f) lim.gain = 1.0f;
  return {std::clamp(l * lim.gain, -lim.ceiling, lim.ceiling),
          std::clamp(r * lim.gain, -lim.ceiling, lim.ceiling)};
}

void reset_master_bus(MasterBus& bus) noexcept {
  bus.limiter.gain = 1.0f;
  bus.limiter.adaptive_envelope = 0.0f;
  bus.limiter.hold_counter = 0;
  // An inactive compressor needs no reset, as update_master_bus replaces it when it is switched
  // on.
  if (bus.compressor_active) {
    bus.compressor.gain_db = 0.0f;
    bus.compressor.adaptive_envelope = 0.0f;
    bus.compressor.hold_counter = 0;
  }
}

}  // namespace mln::fx
