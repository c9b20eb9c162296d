#pragma once
// The engine's entrance to audio files: the decoder with the engine's error
// texts, and limits that restrict nothing (only what no limit can switch
// off remains: a non-zero rate, at least one channel, a stable stream,
// overflow checks and allocation failures).
//
// The metadata and waveform overview of a decoded recording are in
// core/waveform (audio_metadata_from_buffer, waveform_columns, ...).

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>

#include "core/base/result.hpp"
#include "core/pcm/audio_buffer.hpp"

namespace mln::infra {

// "Failed to decode '{}': {}" with the path (invalid UTF-8 replaced) and the
// decoder's display text.
std::expected<pcm::AudioBuffer, TextError> decode_audio_file(const std::filesystem::path& path);

// "Failed to decode embedded audio: {}" with the decoder's display text.
std::expected<pcm::AudioBuffer, TextError> decode_embedded_audio(std::span<const std::byte> bytes);

}  // namespace mln::infra
