#pragma once
// Decoding an encoded audio file, or encoded bytes held in memory, into one
// interleaved 32-bit float AudioBuffer within caller-given limits.
//
// Every container and codec of the audio decoding library is accepted; AIFF
// and AIFF-C input has its chunk structure checked first. What a lossy file
// declares beyond its music (the encoder's delay and padding) is trimmed, so
// a recording decodes to the samples other players give. Decoding never
// clips or normalises. Calls are independent and may run on any thread at
// once. A decode on a thread whose work is cancelled (core/cancel/
// thread_cancel.hpp) stops before its next read or packet with "decode
// failed: operation cancelled".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/codec/codec_error.hpp"
#include "core/codec/decode_limits.hpp"
#include "core/codec/file_snapshot.hpp"
#include "core/pcm/audio_buffer.hpp"

namespace mln::codec {

// The samples a file declares as not music: the encoder's delay (the MP3
// encoder header, AAC priming and MP4 edit lists, Opus pre-skip) and its
// padding (the MP3 encoder header, the Ogg end granule). Files that declare
// none decode the same either way.
enum class EncoderGaps : std::uint8_t {
  Trimmed,  // left out, as the decoding library's own gapless handling reads them
  Kept,     // whole codec frames, as recordings decoded before trimming came
};

// What a successful decode passed over. A damaged stretch of the container
// (an Ogg page whose granule cannot be placed, a frame its reader cannot
// parse) is read past and its packets are lost; a run of 1024 such errors
// ends the stream there.
struct DecodeNotes {
  std::uint64_t unreadable_stretches = 0;
};

// The file's extension is the container hint. `notes`, when given, is set
// on success.
std::expected<pcm::AudioBuffer, CodecError> decode_file(const std::filesystem::path& path,
                                                        const DecodeLimits& limits,
                                                        EncoderGaps gaps = EncoderGaps::Trimmed,
                                                        DecodeNotes* notes = nullptr);

// The caller's bytes are only read; there is no container hint.
std::expected<pcm::AudioBuffer, CodecError> decode_bytes(std::span<const std::byte> bytes,
                                                         const DecodeLimits& limits,
                                                         EncoderGaps gaps = EncoderGaps::Trimmed,
                                                         DecodeNotes* notes = nullptr);

// decode_file after its opening step: decodes through an open snapshot, which
// is read only up to the length it had when it was opened.
std::expected<pcm::AudioBuffer, CodecError> decode_file_snapshot(
    FileSnapshot& snapshot, const std::optional<std::string>& hint, const DecodeLimits& limits,
    EncoderGaps gaps = EncoderGaps::Trimmed, DecodeNotes* notes = nullptr);

// The container hint of a path: the text after the file name's last dot;
// none when that dot starts the name, for "." and "..", or when the
// extension is not valid UTF-8.
std::optional<std::string> container_hint(const std::filesystem::path& path);

}  // namespace mln::codec
