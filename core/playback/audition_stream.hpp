#pragma once
// The audition output's device stream: the generic device callback over the
// cue mixer, in whichever of the ten sample formats the device wants.

#include <expected>
#include <memory>
#include <optional>
#include <span>

#include "core/device/audio_core_error.hpp"
#include "core/device/backend.hpp"
#include "core/device/device_callback.hpp"
#include "core/device/output_health.hpp"
#include "core/device/render_hand_over.hpp"
#include "core/playback/audition_cue.hpp"

namespace mln::playback {

// The audition render step: the cue mixer has no use for the block instant.
struct AuditionRenderStep {
  void operator()(CueMixer& mixer, std::span<float> left, std::span<float> right,
                  std::optional<device::MonotonicInstant>) const noexcept {
    render_audition_block(mixer, left, right);
  }
};

using AuditionRenderState = device::DeviceRenderState<CueMixer>;
using AuditionHandOver = device::RenderHandOver<CueMixer>;
// The audition output's device callback for element type T.
template <class T>
using AuditionDeviceCallback = device::DeviceCallback<T, CueMixer, AuditionRenderStep>;

// Thread: output worker. Realtime-safe: no.
std::expected<std::unique_ptr<device::OutputStream>, device::AudioCoreError> build_audition_stream_for_format(
    device::OutputDevice& device, const device::OutputStreamConfig& config, device::SampleFormat format,
    const std::shared_ptr<AuditionHandOver>& hand_over, const std::shared_ptr<device::OutputHealth>& health);

}  // namespace mln::playback
