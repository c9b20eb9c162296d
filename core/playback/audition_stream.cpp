/*
 * Passes the audition render step, with the mixer's hand-over and the health record, to the
 * generic stream builder and returns its stream or its error unchanged.
 */
#include "core/playback/audition_stream.hpp"

#include "core/device/device_callback.hpp"

namespace mln::playback {

std::expected<std::unique_ptr<device::OutputStream>, device::AudioCoreError> build_audition_stream_for_format(
    device::OutputDevice& device, const device::OutputStreamConfig& config, device::SampleFormat format,
    const std::shared_ptr<AuditionHandOver>& hand_over, const std::shared_ptr<device::OutputHealth>& health) {
  return device::build_stream_for_format(device, config, format, hand_over, health, AuditionRenderStep{});
}

}  // namespace mln::playback
