#include "engine/service/stem_enhancement.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/fft/biquad.hpp"
#include "core/fx/dynamics_processor.hpp"
#include "core/fx/harmonic_enhancer.hpp"
#include "core/fx/noise_gate.hpp"
#include "core/measure/note_measurement.hpp"
#include "core/pcm/channel_conversion.hpp"
#include "core/resample/convert.hpp"

namespace mln::service {
namespace {

float clamp_unit(float x) noexcept { return std::clamp(x, -1.0f, 1.0f); }

fx::GateSettings gate_settings(float threshold_db) noexcept {
  fx::GateSettings s;
  s.threshold_db = threshold_db;
  s.hysteresis_db = 6.0f;
  s.attack_ms = 1.0f;
  s.hold_ms = 55.0f;
  s.release_ms = 90.0f;
  s.range_db = fx::gate_full_range_db;  // full mute
  s.detector_ms = 18.0f;
  return s;
}

fx::EnhancerSettings enhancer_settings() noexcept {
  fx::EnhancerSettings s;
  s.drive_db = 4.0f;
  s.asymmetry = 0.0f;
  s.brightness = 0.5f;  // flat tilt
  s.tone_frequency = 2400.0f;
  s.tone_gain_db = 12.0f;
  s.output_gain = 1.0f;
  s.presence_gain_db = 0.0f;
  s.presence_frequency = 750.0f;
  s.curve = fx::SaturationCurve::Tanh;
  s.oversampling = fx::Oversampling::Times4;
  return s;
}

// Steps that work channel by channel pass these through unchanged.
bool lacks_channel_work(const pcm::AudioBuffer& b) noexcept {
  return b.channel_count() == 0 || b.sample_rate == 0 || b.samples.size() < b.channel_count();
}

// Runs `process` over every channel of an interleaved buffer in place, one
// channel at a time, with the channel copied out and written back clamped.
template <class Process>
void for_each_channel(pcm::AudioBuffer& b, Process&& process) {
  const std::uint64_t channels = b.channel_count();
  const std::uint64_t frames = b.samples.size() / channels;
  for (std::uint64_t c = 0; c < channels; ++c) {
    std::vector<float> channel = measure::gather_channel(b.samples, 0, frames, channels, c);
    process(std::span<float>(channel));
    for (std::uint64_t f = 0; f < frames; ++f) b.samples[f * channels + c] = clamp_unit(channel[f]);
  }
}

}  // namespace

float sorted_percentile(std::span<const float> sorted, float q) {
  if (sorted.empty()) return 0.0f;
  const double last = static_cast<double>(sorted.size() - 1);
  const double clamped = std::clamp(static_cast<double>(q), 0.0, 1.0);
  const auto index = std::min(round_saturating<std::uint64_t>(clamped * last), sorted.size() - 1);
  return sorted[index];
}

float estimate_gate_threshold(const pcm::AudioBuffer& buffer) {
  constexpr float kNoFloorDb = -90.0f;
  const std::uint64_t channels = buffer.channel_count();
  if (channels == 0 || buffer.sample_rate == 0) return kNoFloorDb;
  const std::uint64_t frames = buffer.samples.size() / channels;
  if (frames == 0) return kNoFloorDb;
  const std::uint64_t window =
      std::max<std::uint64_t>(1, round_saturating<std::uint64_t>(0.05 * buffer.sample_rate));
  std::vector<float> levels;
  levels.reserve((frames + window - 1) / window);
  for (std::uint64_t first = 0; first < frames; first += window) {
    const std::uint64_t last = std::min(frames, first + window);
    double sum = 0.0;
    for (std::uint64_t i = first * channels; i < last * channels; ++i) {
      sum += static_cast<double>(buffer.samples[i]) * buffer.samples[i];
    }
    const auto rms = static_cast<float>(std::sqrt(sum / static_cast<double>((last - first) * channels)));
    if (std::isfinite(rms)) levels.push_back(rms);
  }
  if (levels.empty()) return kNoFloorDb;
  std::sort(levels.begin(), levels.end());
  const float p20 = sorted_percentile(levels, 0.2f);
  const float p90 = sorted_percentile(levels, 0.9f);
  const float t = std::min(std::max(4.0f * p20, 1e-6f), std::max(0.08f * p90, 1e-6f));
  return std::clamp(20.0f * std::log10(std::max(t, 1e-8f)), -72.0f, -30.0f);
}

Result<pcm::AudioBuffer, TextError> gate_stem(const pcm::AudioBuffer& stem) {
  resample::ConversionSpec spec;
  spec.channels = pcm::ChannelLayout::mono();
  auto converted = resample::convert_audio_copy(spec, stem);
  if (!converted) return text_error(converted.error().message());
  pcm::AudioBuffer mono = pcm::to_interleaved(*converted);
  if (mono.sample_rate == 0 || mono.samples.empty()) return mono;

  fx::NoiseGate gate = fx::new_noise_gate(static_cast<float>(mono.sample_rate));
  fx::GateSettings settings = gate_settings(estimate_gate_threshold(mono));
  fx::configure_noise_gate(gate, settings);
  // A new gate starts open; a release's worth of silence closes it, so a
  // quiet intro is muted from its first sample.
  const std::uint64_t pre_run =
      std::max<std::uint64_t>(1, round_saturating<std::uint64_t>(0.09 * mono.sample_rate)) + 1;
  for (std::uint64_t i = 0; i < pre_run; ++i) fx::noise_gate_step(gate, 0.0f);
  for (float& x : mono.samples) {
    const float gain = fx::noise_gate_step(gate, x);
    x = clamp_unit(x * gain);
  }
  return mono;
}

pcm::AudioBuffer compress_stem(const pcm::AudioBuffer& stem) {
  pcm::AudioBuffer out = pcm::to_interleaved(stem);
  const std::uint64_t channels = out.channel_count();
  if (channels == 0 || out.sample_rate == 0) return out;
  fx::DynamicsSpec spec;
  spec.sample_rate = static_cast<float>(out.sample_rate);
  spec.threshold_db = -18.0f;
  spec.ratio = 3.0f;
  spec.attack_ms = 40.0f;
  spec.release_ms = 160.0f;
  fx::DynamicsProcessor processor = fx::new_dynamics_processor(spec);
  processor.makeup = 2.2387211f;  // +7 dB
  if (channels == 1) {
    for (float& x : out.samples) x = clamp_unit(fx::process_dynamics_mono(processor, x));
    return out;
  }
  const std::uint64_t frames = out.samples.size() / channels;
  for (std::uint64_t f = 0; f < frames; ++f) {
    float* frame = out.samples.data() + f * channels;
    const fx::StereoFrame pair = fx::process_dynamics_stereo(processor, frame[0], frame[1]);
    frame[0] = clamp_unit(pair.left);
    frame[1] = clamp_unit(pair.right);
    for (std::uint64_t c = 2; c < channels; ++c) frame[c] = clamp_unit(fx::process_dynamics_mono(processor, frame[c]));
  }
  return out;
}

pcm::AudioBuffer saturate_stem_in_blocks(const pcm::AudioBuffer& stem, std::size_t block) {
  pcm::AudioBuffer out = pcm::to_interleaved(stem);
  if (lacks_channel_work(out)) return out;
  const std::size_t frames = out.samples.size() / out.channel_count();
  const std::size_t step = block == 0 ? std::max<std::size_t>(frames, 1) : block;
  for_each_channel(out, [&](std::span<float> channel) {
    fx::EnhancerSettings settings = enhancer_settings();
    fx::HarmonicEnhancer enhancer =
        fx::new_harmonic_enhancer(settings, static_cast<float>(out.sample_rate), step);
    for (std::size_t first = 0; first < channel.size(); first += step) {
      fx::process_harmonic_enhancer(enhancer, channel.subspan(first, std::min(step, channel.size() - first)));
    }
  });
  return out;
}

pcm::AudioBuffer saturate_stem(const pcm::AudioBuffer& stem) {
  return saturate_stem_in_blocks(stem, kSaturationBlock);
}

pcm::AudioBuffer presence_eq_stem(const pcm::AudioBuffer& stem) {
  pcm::AudioBuffer out = pcm::to_interleaved(stem);
  if (lacks_channel_work(out)) return out;
  for_each_channel(out, [&](std::span<float> channel) {
    fft::FilterChain chain;
    fft::push_peaking_stage(chain, 800.0f, 6.0f, static_cast<float>(out.sample_rate), 0.7f);
    for (float& x : channel) x = fft::process_filter_chain(chain, x);
  });
  return out;
}

Result<EnhancedStem, TextError> enhance_bass_stem(const pcm::AudioBuffer& stem) {
  auto gated = gate_stem(stem);
  if (!gated) return std::unexpected(gated.error());
  EnhancedStem out;
  out.gated = std::move(*gated);
  out.compressed = compress_stem(out.gated);
  out.saturated = saturate_stem(out.compressed);
  out.equalised = presence_eq_stem(out.saturated);
  return out;
}

}  // namespace mln::service
