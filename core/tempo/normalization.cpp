/*
 * Measures a mono signal, derives one gain from the measurement and multiplies the samples by it
 * in place. normalize_audio picks the method, and the loudness method hands over to normalize_peak
 * when no block passes its gate. Every error return comes before the call to scale, which is what
 * keeps the signal intact on failure; new checks belong before it too. Signals too quiet to divide
 * by are reported as silent and not scaled.
 */
#include "core/tempo/normalization.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "core/tempo/log_targets.hpp"
#include "core/tempo/shared_features.hpp"
#include "core/cancel/thread_cancel.hpp"

namespace mln::tempo {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::string_view kTarget = log_target::kNormalization;

float to_db(float linear) { return 20.0f * std::log10(linear); }

// The largest |x|; NaN samples do not count (fmax skips them).
float peak_of(std::span<const float> samples) {
  // Starting from 0 means a signal made only of NaN samples yields 0, which normalize_peak then
  // treats as silence.
  float peak = 0.0f;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The mask is 2^14 - 1, so the test passes at index 0 and at each 16384th sample after it,
    // which keeps the check cheap.
    if ((i & 16383) == 0) cancel::interruption_point();
    peak = std::fmax(peak, std::fabs(samples[i]));
  }
  return peak;
}

float rms_of(std::span<const float> samples) {
  float sum = 0.0f;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if ((i & 16383) == 0) cancel::interruption_point();
    sum += samples[i] * samples[i];
  }
  // Callers must refuse an empty span first, since the divisor is the sample count. Unlike in
  // peak_of, a single NaN sample makes the whole result NaN.
  return std::sqrt(sum / static_cast<float>(samples.size()));
}

LoudnessReport silent_report() { return {std::nullopt, -kInf, -kInf, 0.0f}; }

void scale(std::span<float> samples, float gain) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if ((i & 16383) == 0) cancel::interruption_point();
    samples[i] *= gain;
  }
}

float rms_db_of(std::span<const float> samples) {
  const float rms = rms_of(samples);
  return rms > 1e-10f ? to_db(rms) : -kInf;
}

Result<LoudnessReport, DspError> normalize_rms(std::span<float> samples, float target,
                                               float headroom) {
  if (samples.empty()) return invalid_input("Empty audio samples");
  const float rms = rms_of(samples);
  // Written as a negated comparison so that a NaN level also ends here instead of reaching the
  // division by rms.
  if (!(rms > 1e-10f)) {
    log_warn(kTarget, [] { return std::string("Audio is silent or extremely quiet, cannot normalize"); });
    return silent_report();
  }
  const float rms_db = to_db(rms);
  const float peak = peak_of(samples);
  const float peak_db = to_db(peak);
  // The wanted RMS is target + 3 - headroom in dB. With -14 and 1 that is -12 dB, or 0.2512, so a
  // signal at RMS 0.1 gets a gain of 2.512.
  const float gain = std::pow(10.0f, (target + 3.0f - headroom) / 20.0f) / rms;
  float gain_db = to_db(gain);
  // The ceiling here is full scale, not the headroom. With gain 2.512 and peak 0.5 the product is
  // 1.256, so the samples are scaled by 1 / 0.5 = 2 and about 6.02 dB is reported.
  if (gain * peak > 1.0f) {
    log_warn(kTarget, [] { return std::string("RMS normalization would cause clipping, limiting gain"); });
    scale(samples, 1.0f / peak);
    gain_db = to_db(1.0f / peak);
  } else {
    scale(samples, gain);
    log_debug(kTarget, [&] { return fmt::format("RMS normalization: rms={} dB, gain={} dB", rms_db, gain_db); });
  }
  return LoudnessReport{std::nullopt, peak_db, rms_db, gain_db};
}

Result<LoudnessReport, DspError> normalize_loudness(std::span<float> samples, float target,
                                                    float headroom, float sample_rate) {
  if (samples.empty()) return invalid_input("Empty audio samples");
  if (!(sample_rate > 0.0f)) return invalid_input("Invalid sample rate");
  const float block_f = 400.0f * sample_rate / 1000.0f;
  // A float beyond the range of size_t must not be cast, as the result would be undefined; such
  // rates get the largest block instead. At 44100 Hz a block is 17640 samples.
  const std::size_t block =
      block_f >= static_cast<float>(std::numeric_limits<std::size_t>::max())
          ? std::numeric_limits<std::size_t>::max()
          : static_cast<std::size_t>(block_f);
  // Reached below 2.5 Hz, where 400 ms holds less than one sample; a zero block would keep the
  // loop below from advancing.
  if (block == 0) return invalid_input("Sample rate too low for LUFS calculation");

  // A second-order high-pass at 1681.97 Hz, Q about 0.8408.
  const float w0 = 10568.1572f / sample_rate;
  // alpha is sin(w0) / (2Q), with 1.1892970 as 1 / Q.
  const float alpha = std::sin(w0) * 0.5f * 1.1892970f;
  const float a0 = 1.0f + alpha;
  const float cw = std::cos(w0);
  BiquadSection section;
  // All coefficients are divided by a0, so the leading denominator term is 1. b0 + b1 + b2 is
  // zero, which gives a constant offset no gain.
  section.b0 = 0.5f * (1.0f + cw) / a0;
  section.b1 = -(1.0f + cw) / a0;
  section.b2 = section.b0;
  section.a1 = -2.0f * cw / a0;
  section.a2 = (1.0f - alpha) / a0;
  const std::vector<float> filtered = biquad_filter(samples, section);

  float kept_sum = 0.0f;
  std::size_t kept = 0;
  std::size_t blocks = 0;
  // Blocks do not overlap. The last one may be shorter and is averaged over its own length, so it
  // weighs as much as a full block in the final mean.
  for (std::size_t start = 0; start < filtered.size(); start += block) {
    cancel::interruption_point();  // a block is 400 ms of samples
    const std::size_t n = std::min(block, filtered.size() - start);
    float sum = 0.0f;
    for (std::size_t i = start; i < start + n; ++i) sum += filtered[i] * filtered[i];
    const float mean_square = sum / static_cast<float>(n);
    ++blocks;
    // The threshold is -70 LUFS as a mean square: 10 * log10(1.17246636e-7) - 0.691 = -70. A NaN
    // block fails the comparison and is left out.
    if (mean_square > 1.17246636e-7f) {
      kept_sum += mean_square;
      ++kept;
    }
    // Stops before start += block could wrap around when block is the largest size_t.
    if (n < block) break;
  }
  if (blocks == 0) return processing_error("No blocks computed for LUFS");

  float loudness = -kInf;
  if (kept == 0) {
    log_warn(kTarget, [] { return std::string("All audio blocks below LUFS gate threshold (-70 LUFS)"); });
  } else {
    const float m = kept_sum / static_cast<float>(kept);
    if (!(m > 1e-10f)) return numerical_error("Mean square too small for LUFS calculation");
    loudness = 10.0f * std::log10(m) - 0.691f;
  }
  // The fallback's report carries no LUFS value, and target plays no part in it.
  if (loudness == -kInf) {
    log_warn(kTarget, [] {
      return std::string("Audio is too quiet for LUFS measurement, using peak normalization fallback");
    });
    return normalize_peak(samples, headroom);
  }

  float gain_db = target - loudness;
  const float gain = std::pow(10.0f, gain_db / 20.0f);
  const float peak = peak_of(samples);
  const float peak_db = to_db(peak);
  const float limit = std::pow(10.0f, -headroom / 20.0f);
  // Example with headroom 1, so limit is 0.8913: a signal at -20 LUFS aiming for -14 needs 6 dB, a
  // factor of 1.995. A peak of 0.6 would reach 1.197, so the factor drops to 0.8913 / 0.6 = 1.485,
  // about 3.44 dB.
  const bool limited = gain * peak > limit;
  if (limited) {
    log_warn(kTarget, [] {
      return std::string("LUFS normalization would cause clipping, limiting gain to preserve headroom");
    });
    scale(samples, limit / peak);
    gain_db = to_db(limit / peak);
  } else {
    scale(samples, gain);
  }
  // Taken after scaling, while peak_db above describes the input.
  const float rms_db = rms_db_of(samples);
  if (!limited) {
    log_debug(kTarget, [&] {
      return fmt::format("LUFS normalization: measured={} LUFS, target={} LUFS, gain={} dB", loudness,
                         target, gain_db);
    });
  }
  return LoudnessReport{loudness, peak_db, rms_db, gain_db};
}

}  // namespace

Result<LoudnessReport, DspError> normalize_peak(std::span<float> samples, float headroom_db) {
  if (samples.empty()) return invalid_input("Empty audio samples");
  const float peak = peak_of(samples);
  if (!(peak > 1e-10f)) {
    log_warn(kTarget, [] { return std::string("Audio is silent or extremely quiet, cannot normalize"); });
    return silent_report();
  }
  const float peak_db = to_db(peak);
  const float gain = std::pow(10.0f, -headroom_db / 20.0f) / peak;
  const float gain_db = to_db(gain);
  // A NaN headroom makes gain NaN, and the signal is then brought to full scale. With headroom -6
  // and peak 0.5, gain is 3.99 but 2 is applied.
  const float applied = std::isnan(gain) ? 1.0f / peak : std::fmin(gain, 1.0f / peak);
  scale(samples, applied);
  const float rms_db = rms_db_of(samples);
  log_debug(kTarget, [&] { return fmt::format("Peak normalization: peak={} dB, gain={} dB", peak_db, gain_db); });
  return LoudnessReport{std::nullopt, peak_db, rms_db, gain_db};
}

Result<LoudnessReport, DspError> normalize_audio(std::span<float> samples,
                                                 const NormalizationParams& params,
                                                 float sample_rate) {
  log_debug(kTarget, [&] {
    return fmt::format("Normalizing {} samples using {} at {} Hz", samples.size(),
                       to_string(params.method), sample_rate);
  });
  // The RMS method reads target_loudness_lufs as its own level in dB, and only the loudness method
  // needs the sample rate. Any value without a return of its own ends in peak normalisation.
  switch (params.method) {
    case NormalizationMethod::RMS:
      return normalize_rms(samples, params.target_loudness_lufs, params.max_headroom_db);
    case NormalizationMethod::Loudness:
      return normalize_loudness(samples, params.target_loudness_lufs, params.max_headroom_db,
                                sample_rate);
    case NormalizationMethod::Peak:
      break;
  }
  return normalize_peak(samples, params.max_headroom_db);
}

}  // namespace mln::tempo
