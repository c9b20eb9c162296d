#include "engine/infra/decode_audio.hpp"

#include <fmt/format.h>

#include "core/base/utf8_text.hpp"
#include "core/codec/audio_decode.hpp"

namespace mln::infra {

std::expected<pcm::AudioBuffer, TextError> decode_audio_file(const std::filesystem::path& path) {
  auto decoded = codec::decode_file(path, codec::unlimited_decode_limits());
  if (!decoded) {
    return text_error(fmt::format("Failed to decode '{}': {}", path_text(path),
                                  decoded.error().message()));
  }
  return std::move(*decoded);
}

std::expected<pcm::AudioBuffer, TextError> decode_embedded_audio(std::span<const std::byte> bytes) {
  auto decoded = codec::decode_bytes(bytes, codec::unlimited_decode_limits());
  if (!decoded) {
    return text_error(
        fmt::format("Failed to decode embedded audio: {}", decoded.error().message()));
  }
  return std::move(*decoded);
}

}  // namespace mln::infra
