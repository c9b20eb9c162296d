#pragma once
// The engine's entrance to audio files: the decoder with the engine's error
// texts, and the bound a recording must keep. Two measures of one memory
// budget: its length, which the analysis' memory goes with once the program
// has brought it to stereo at 44.1 kHz, and its decoded samples (frames x
// channels at its own rate), which the recording itself takes. A declared
// length is a hint; a recording is refused on what it decodes to, counted
// before its samples are kept when its header claims more than the bound.
// Otherwise only what no limit can switch off remains (a non-zero rate, at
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
#include <variant>

#include "core/base/result.hpp"
#include "core/codec/audio_decode.hpp"
#include "core/pcm/audio_buffer.hpp"

namespace mln::infra {

// The longest recording this machine opens, in seconds: what half its
// physical memory leaves after the analysis' fixed need, over its need per
// minute of audio, in whole minutes, from 10 minutes to 3 hours.
std::uint64_t recording_length_limit_seconds() noexcept;

// The decoded samples a recording may hold: those of the longest recording
// in stereo at 48 kHz, so that every common stereo recording opens up to the
// full length, and more channels or a higher rate shorten it.
std::uint64_t recording_sample_limit() noexcept;

// A length as the refusal names it: "10 h 0 min", "45 min" (whole minutes).
std::string recording_length_text(std::uint64_t seconds);
// A size of samples as the refusal names it: "2.3 GB", "512 MB".
std::string recording_size_text(std::uint64_t bytes);

// A recording refused for the bound, counted as far as it was decoded: just
// past the bound, so the texts name the bound alone.
struct RecordingTooLong {
  enum class Measure : std::uint8_t { Length, Memory };
  Measure measure = Measure::Length;
  std::uint64_t seconds = 0;        // Length: decoded when refused, just past the bound
  std::uint64_t limit_seconds = 0;  // the length bound
  std::uint64_t bytes = 0;          // Memory: samples decoded when refused, as 32-bit floats
  std::uint64_t limit_bytes = 0;    // the sample bound, as 32-bit floats

  friend bool operator==(const RecordingTooLong&, const RecordingTooLong&) = default;
};

// A file that decodes to not one frame.
struct RecordingHoldsNoAudio {
  std::string file_name;  // the path's last part, invalid UTF-8 replaced

  friend bool operator==(const RecordingHoldsNoAudio&, const RecordingHoldsNoAudio&) = default;
};

// A refusal the shell words in its own language.
using DecodeRefusal = std::variant<RecordingTooLong, RecordingHoldsNoAudio>;

// The English sentence of a refusal, for logs and the other callers:
// "This recording is longer than the {} Marrowline opens on this machine.",
// "This recording's channels and sample rate decode to more than the {} of
// samples Marrowline opens on this machine (as much as {} of stereo at
// 48 kHz).", "The file '{}' holds no audio."
std::string decode_refusal_text(const DecodeRefusal& refusal);

// A failed decode: the English text, and the refusal when it is one.
struct DecodeFailure {
  std::string text;
  std::optional<DecodeRefusal> refusal{};

  // Implicit: every plain decode text is a failure without a refusal.
  DecodeFailure(TextError error) : text(std::move(error.text)) {}
  explicit DecodeFailure(DecodeRefusal r) : text(decode_refusal_text(r)), refusal(std::move(r)) {}
  const std::string& message() const noexcept { return text; }
  friend bool operator==(const DecodeFailure&, const DecodeFailure&) = default;
};

// "Failed to decode '{}': {}" with the path (invalid UTF-8 replaced) and the
// decoder's display text, or a refusal: past the bound, or no audio at all.
// A recording with stretches the decoder read past opens without them; a
// warning is logged, and `notes`, when given, says so on success.
std::expected<pcm::AudioBuffer, DecodeFailure> decode_audio_file(
    const std::filesystem::path& path, codec::EncoderGaps gaps = codec::EncoderGaps::Trimmed,
    codec::DecodeNotes* notes = nullptr);

// "Failed to decode embedded audio: {}" with the decoder's display text, or
// the refusal past the bound. Embedded audio without frames is not refused:
// a bundle's assets open as they were saved.
std::expected<pcm::AudioBuffer, DecodeFailure> decode_embedded_audio(
    std::span<const std::byte> bytes, codec::EncoderGaps gaps = codec::EncoderGaps::Trimmed,
    codec::DecodeNotes* notes = nullptr);

// A project's recording, decoded as the project knew it. Projects saved
// before lossy files were trimmed timed their notes and stems against the
// whole codec frames; the frame count they stored tells them apart, and
// such a recording decodes with its encoder's gaps kept, so that notes,
// stems and the mix stay in step. Without a stored count, or when neither
// decode matches it, the recording decodes trimmed.
std::expected<pcm::AudioBuffer, DecodeFailure> decode_project_audio_file(
    const std::filesystem::path& path, std::optional<std::uint64_t> stored_frames);
std::expected<pcm::AudioBuffer, DecodeFailure> decode_project_embedded_audio(
    std::span<const std::byte> bytes, std::optional<std::uint64_t> stored_frames);

}  // namespace mln::infra
