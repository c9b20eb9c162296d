/*
 * Encodes an audio buffer as WAV straight into the sink's file descriptor while publish_file_with
 * runs, instead of building a byte image first. An encoder failure is returned from the callback
 * as text, and a failed publish is mapped to a message by the step it stopped at.
 */
#include "engine/service/export_wav.hpp"

#include <fmt/format.h>

#include "core/codec/wav_writer.hpp"
#include "engine/service/export_publish.hpp"

namespace mln::service {

Result<void, TextError> export_wav_stem(const std::filesystem::path& target, const pcm::AudioBuffer& stem,
                                        FileSystem* file_system) {
  const auto published = publish_file_with(
      target,
      [&](PublishSink& sink) -> std::expected<void, std::string> {
        if (auto written = codec::write_wav_to_fd(sink.fd(), stem); !written) {
          return std::unexpected(fmt::format("Failed to encode WAV: {}", written.error().message()));
        }
        return {};
      },
      {.file_system = file_system, .temp_prefix = kWavTempPrefix, .temp_suffix = kWavTempSuffix});
  if (published) return {};
  const PublishError& failure = published.error();
  switch (failure.step) {
    case PublishStep::CreateTemp:
      return text_error(fmt::format("Failed to stage WAV export: {}", failure.code.message()));
    case PublishStep::Rename:
      return text_error(
          fmt::format("Failed to publish WAV '{}': {}", export_path_text(target), failure.code.message()));
    case PublishStep::FollowLink:
      return text_error(failure.message());
    // Steps without their own wording report the failure's detail, or the system's message when
    // the detail is empty.
    default:
      return text_error(failure.detail.empty() ? failure.code.message() : failure.detail);
  }
}

}  // namespace mln::service
