#pragma once
// The device callback: claims the render state on its first call, runs the
// playback-clock check, renders fixed blocks into the planar scratch buffers
// and writes every block interleaved in the device's format and channel
// count. One template serves every render part and all ten formats.
//
// Contents
//   RenderStep            what the render part must offer
//   block_instant_base, block_instant
//   write_device_buffer   the per-callback algorithm
//   DeviceCallback<T, R, Step>, build_stream_for_format

#include <algorithm>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "core/base/int128.hpp"
#include "core/device/audio_core_error.hpp"
#include "core/device/backend.hpp"
#include "core/device/output_health.hpp"
#include "core/device/output_stops.hpp"
#include "core/device/render_hand_over.hpp"
#include "core/device/sample_format.hpp"

namespace mln::device {

// Step(render, left, right, block_instant) fills left and right (equal
// lengths) for one block; block_instant is when its first frame is heard,
// where the platform says so.
template <class Step, class RenderPart>
concept RenderStep = requires(const Step& step, RenderPart& part, std::span<float> l, std::span<float> r,
                              std::optional<MonotonicInstant> instant) {
  { step(part, l, r, instant) } noexcept;
};

// base = the callback's monotonic time + (playback - callback) when the
// playback time is not earlier and at most 2 s later; none otherwise.
inline std::optional<MonotonicInstant> block_instant_base(const CallbackTimes& times) noexcept {
  if (!times.playback || *times.playback < times.callback) return std::nullopt;
  const auto d = *times.playback - times.callback;
  if (d > std::chrono::seconds(2)) return std::nullopt;
  return times.callback + d;
}

// base + c × block / max(rate, 1) seconds; none without a base or on overflow.
inline std::optional<MonotonicInstant> block_instant(std::optional<MonotonicInstant> base, std::uint64_t c,
                                                     std::uint64_t block, std::uint32_t rate) noexcept {
  if (!base) return std::nullopt;
  const uint128_t ns = static_cast<uint128_t>(c) * block * 1'000'000'000u / std::max(rate, 1u);
  using Rep = MonotonicClock::duration::rep;
  const Rep since_epoch = base->time_since_epoch().count();
  const Rep limit = std::numeric_limits<Rep>::max() - std::max<Rep>(since_epoch, 0);
  if (ns > static_cast<uint128_t>(limit)) return std::nullopt;
  return *base + std::chrono::duration_cast<MonotonicClock::duration>(
                     std::chrono::nanoseconds(static_cast<std::int64_t>(ns)));
}

// The callback's work on one device buffer. `now` is the monotonic time the
// clock check measures against.
// Thread: stream. Realtime-safe: yes, but for the clock verdict's delivery.
template <class T, class RenderPart, class Step>
  requires RenderStep<Step, RenderPart>
void write_device_buffer(std::optional<DeviceRenderState<RenderPart>>& render_state,
                         RenderHandOver<RenderPart>& hand_over, std::uint32_t sample_rate, const Step& step,
                         std::span<T> out, const CallbackTimes& times) noexcept {
  if (!render_state) claim_render_state(hand_over, render_state);
  if (!render_state) {
    std::fill(out.begin(), out.end(), equilibrium<T>());
    return;
  }
  DeviceRenderState<RenderPart>& s = *render_state;
  const std::size_t channels = std::max<std::size_t>(s.channels, 1);
  if (s.clock_monitor) {
    ClockMonitor monitor = std::move(*s.clock_monitor);
    s.clock_monitor = check_playback_clock(std::move(monitor), out.size() / channels, sample_rate,
                                           times.callback);
  }
  const std::size_t block = std::min({s.left.size(), s.right.size(), static_cast<std::size_t>(s.block_frames)});
  if (block == 0) {
    std::fill(out.begin(), out.end(), equilibrium<T>());
    return;
  }
  const std::optional<MonotonicInstant> base = block_instant_base(times);
  const std::size_t chunk_samples = channels * block;
  std::uint64_t render_call = 0;
  for (std::size_t start = 0; start < out.size(); start += chunk_samples) {
    const std::size_t n = std::min(chunk_samples, out.size() - start);
    const std::size_t frames = n / channels;
    T* chunk = out.data() + start;
    if (frames > 0) {
      step(s.render, std::span<float>(s.left.data(), frames), std::span<float>(s.right.data(), frames),
           block_instant(base, render_call++, block, sample_rate));
    }
    for (std::size_t i = 0; i < frames; ++i) {
      const float l = s.left[i];
      const float r = s.right[i];
      T* frame = chunk + i * channels;
      if (channels < 2) {
        frame[0] = convert_sample<T>((l + r) * 0.5f);
      } else {
        frame[0] = convert_sample<T>(l);
        frame[1] = convert_sample<T>(r);
        for (std::size_t c = 2; c < channels; ++c) frame[c] = equilibrium<T>();
      }
    }
    std::fill(chunk + frames * channels, chunk + n, equilibrium<T>());
  }
}

// Counts a settled stop into the health record. Thread: stream.
// Realtime-safe: yes.
void count_output_stop(OutputHealth& health, const OutputStop& stop) noexcept;

// The data-callback closure of one stream of element type T. With a health
// record it also watches for stops of the device (OutputStopWatch).
template <class T, class RenderPart, class Step>
  requires RenderStep<Step, RenderPart>
class DeviceCallback final : public DataCallback {
 public:
  DeviceCallback(std::shared_ptr<RenderHandOver<RenderPart>> hand_over, std::uint32_t sample_rate, Step step,
                 std::shared_ptr<OutputHealth> health = nullptr, std::uint16_t channels = 1)
      : hand_over_(std::move(hand_over)),
        sample_rate_(sample_rate),
        step_(std::move(step)),
        health_(std::move(health)),
        channels_(std::max<std::uint16_t>(channels, 1)),
        stops_(sample_rate) {}

  void on_data(SampleBlock block, const CallbackTimes& times) noexcept override {
    write_device_buffer<T>(render_state_, *hand_over_, sample_rate_, step_, block.as<T>(), times);
    if (!health_) return;
    const auto stop = stops_.observe(times.callback, block.samples / channels_,
                                     health_->underruns.load(std::memory_order_relaxed));
    if (stop) count_output_stop(*health_, *stop);
  }

 private:
  std::optional<DeviceRenderState<RenderPart>> render_state_;
  std::shared_ptr<RenderHandOver<RenderPart>> hand_over_;
  std::uint32_t sample_rate_;
  Step step_;
  std::shared_ptr<OutputHealth> health_;
  std::uint16_t channels_;
  OutputStopWatch stops_;
};

// The stream's error callback: device lost → 1, an underrun is counted,
// any other error → 2; the description is dropped. Thread: stream.
// Realtime-safe: yes.
ErrorCallback health_error_callback(std::shared_ptr<OutputHealth> health);

// Builds a stream of `format` whose callback renders through `step`.
// Thread: output worker. Realtime-safe: no.
template <class T, class RenderPart, class Step>
std::expected<std::unique_ptr<OutputStream>, AudioCoreError> build_typed_output_stream(
    OutputDevice& device, const OutputStreamConfig& config,
    const std::shared_ptr<RenderHandOver<RenderPart>>& hand_over, const std::shared_ptr<OutputHealth>& health,
    const Step& step) {
  auto callback = std::make_unique<DeviceCallback<T, RenderPart, Step>>(hand_over, config.sample_rate, step, health,
                                                                        config.channels);
  auto stream = device.build_output_stream(config, format_of<T>(), std::move(callback),
                                           health_error_callback(health));
  if (!stream) return std::unexpected(AudioCoreError::stream(std::move(stream.error())));
  return std::move(*stream);
}

template <class RenderPart, class Step>
  requires RenderStep<Step, RenderPart>
std::expected<std::unique_ptr<OutputStream>, AudioCoreError> build_stream_for_format(
    OutputDevice& device, const OutputStreamConfig& config, SampleFormat format,
    const std::shared_ptr<RenderHandOver<RenderPart>>& hand_over, const std::shared_ptr<OutputHealth>& health,
    const Step& step) {
  return visit_sample_type(format, [&](auto sample) {
    return build_typed_output_stream<decltype(sample), RenderPart>(device, config, hand_over, health, step);
  });
}

}  // namespace mln::device
