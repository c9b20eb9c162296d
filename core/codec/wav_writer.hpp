#pragma once
// 16-bit integer PCM WAV writing (RIFF WAVE, plain 44-byte header, mono or
// stereo). Samples are clipped to [-1, 1], scaled by 32768 and rounded to
// nearest, within -32768..32767: NaN is 0, 1.0 is 32767, -1.0 is -32768, and
// a sample read from 16-bit input (s / 32768) is written back as s.
//
// Checks run before anything is created or written: a refused buffer leaves
// no file behind.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>

#include "core/codec/codec_error.hpp"
#include "core/pcm/audio_buffer.hpp"

namespace mln::codec {

// Sample counts at or above this would push the data size past 4294967168
// bytes and the RIFF size past 32 bits.
inline constexpr std::uint64_t kWavSampleCountLimit = 2147483584;
inline constexpr std::size_t kWavHeaderBytes = 44;

// The shape of a WAV file about to be written, from the size checks.
struct WavShape {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t byte_rate = 0;
  std::uint16_t block_align = 0;
  std::uint32_t data_bytes = 0;

  friend bool operator==(const WavShape&, const WavShape&) = default;
};

// The pre-checks alone, in their fixed order: channel count (1 or 2, else
// UnsupportedChannelLayout), then rate, byte rate, whole frames and the
// sample-count bound (else InvalidInput). Pure: nothing is touched.
std::expected<WavShape, CodecError> check_wav_shape(const pcm::ChannelLayout& layout,
                                                    std::uint32_t sample_rate,
                                                    std::uint64_t sample_count);

// The 44 header bytes for `shape`.
std::array<std::uint8_t, kWavHeaderBytes> wav_header_bytes(const WavShape& shape);

// One sample as written: clip to -1..1, scale by 32768, round to nearest,
// limit to -32768..32767 (NaN writes 0).
std::int16_t wav_sample_value(float x) noexcept;

// Creates or truncates `path` (0666 before the umask) and writes the buffer.
// A failure after creation leaves the partial file, with its size fields
// patched for what was written; removing it is the caller's business.
std::expected<void, CodecError> write_wav_file(const std::filesystem::path& path,
                                               const pcm::AudioBuffer& buffer);

// For staging: creates `path` with O_CREAT|O_EXCL|O_NOFOLLOW, so an existing
// name or a symlink planted there is refused (Io) instead of written through.
std::expected<void, CodecError> write_wav_file_exclusive(const std::filesystem::path& path,
                                                         const pcm::AudioBuffer& buffer,
                                                         mode_t mode = 0600);

// Writes the whole file into `fd` from its current offset (for example a
// publishing helper's temporary file). The caller keeps and closes `fd`; the
// size fields are patched with positioned writes, so `fd` must be seekable.
std::expected<void, CodecError> write_wav_to_fd(int fd, const pcm::AudioBuffer& buffer);

}  // namespace mln::codec
