#pragma once
// The bounded view through which a file is decoded. Its length is the file's
// size when it was opened and never changes: a file that grows while it is
// decoded is read only up to that length, and the decoder may not seek
// outside it.

#include <cstdint>
#include <expected>
#include <filesystem>

#include "core/codec/byte_source.hpp"
#include "core/codec/codec_error.hpp"
#include "core/codec/decode_limits.hpp"

namespace mln::codec {

class FileSnapshot final : public ByteSource {
 public:
  // Opens `path` read-only: Io when it cannot be opened or inspected,
  // InvalidInput "audio source '{}' is not a regular file" for anything but a
  // regular file (a symbolic link counts by its target), LimitExceeded
  // "encoded byte count" when it is larger than max_encoded_bytes.
  static std::expected<FileSnapshot, CodecError> open(const std::filesystem::path& path,
                                                      const DecodeLimits& limits);

  FileSnapshot(FileSnapshot&& other) noexcept;
  FileSnapshot& operator=(FileSnapshot&& other) noexcept;
  FileSnapshot(const FileSnapshot&) = delete;
  FileSnapshot& operator=(const FileSnapshot&) = delete;
  ~FileSnapshot() override;

  std::expected<std::size_t, SourceError> read(std::span<std::byte> dest) override;
  // Refuses a target below 0 or beyond length() with an invalid-argument
  // error "audio decoder attempted to seek outside the inspected file snapshot".
  std::expected<std::uint64_t, SourceError> seek(SeekFrom from, std::int64_t offset) override;
  std::expected<std::uint64_t, SourceError> position() const override;
  std::uint64_t length() const noexcept override { return length_; }

 private:
  FileSnapshot(int fd, std::uint64_t length) noexcept : fd_(fd), length_(length) {}

  int fd_ = -1;
  std::uint64_t length_ = 0;
  std::uint64_t position_ = 0;
};

// The text of a refused seek.
inline constexpr const char* kSeekOutsideSnapshotText =
    "audio decoder attempted to seek outside the inspected file snapshot";

}  // namespace mln::codec
