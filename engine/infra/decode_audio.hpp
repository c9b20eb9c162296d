#pragma once
// The engine's entrance to audio files: the decoder with the engine's error
// texts, and the one bound a recording must keep: its length. A recording
// longer than the machine can analyse is refused before its samples are
// allocated (a declared length at once, an undeclared one as it is counted);
// otherwise only what no limit can switch off remains (a non-zero rate, at
// least one channel, a stable stream, overflow checks and allocation
// failures).
//
// The metadata and waveform overview of a decoded recording are in
// core/waveform (audio_metadata_from_buffer, waveform_columns, ...).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/base/result.hpp"
#include "core/codec/audio_decode.hpp"
#include "core/pcm/audio_buffer.hpp"

namespace mln::infra {

// The longest recording this machine opens, in seconds: what half its
// physical memory leaves after the analysis' fixed need, over its need per
// minute of audio, in whole minutes, from 10 minutes to 3 hours.
std::uint64_t recording_length_limit_seconds() noexcept;

// A length as the refusal names it: "10 h 0 min", "45 min" (whole minutes).
std::string recording_length_text(std::uint64_t seconds);

// "Failed to decode '{}': {}" with the path (invalid UTF-8 replaced) and the
// decoder's display text; a recording past the length bound gives
// "This recording is {} long; Marrowline opens recordings of up to {} on
// this machine." (or "is longer than {}" when it was counted, not declared,
// past the bound).
std::expected<pcm::AudioBuffer, TextError> decode_audio_file(
    const std::filesystem::path& path, codec::EncoderGaps gaps = codec::EncoderGaps::Trimmed);

// "Failed to decode embedded audio: {}" with the decoder's display text, or
// the length refusal above.
std::expected<pcm::AudioBuffer, TextError> decode_embedded_audio(
    std::span<const std::byte> bytes, codec::EncoderGaps gaps = codec::EncoderGaps::Trimmed);

// A project's recording, decoded as the project knew it. Projects saved
// before lossy files were trimmed timed their notes and stems against the
// whole codec frames; the frame count they stored tells them apart, and
// such a recording decodes with its encoder's gaps kept, so that notes,
// stems and the mix stay in step. Without a stored count, or when neither
// decode matches it, the recording decodes trimmed.
std::expected<pcm::AudioBuffer, TextError> decode_project_audio_file(
    const std::filesystem::path& path, std::optional<std::uint64_t> stored_frames);
std::expected<pcm::AudioBuffer, TextError> decode_project_embedded_audio(
    std::span<const std::byte> bytes, std::optional<std::uint64_t> stored_frames);

}  // namespace mln::infra
