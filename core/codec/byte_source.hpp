#pragma once
// A seekable source of encoded bytes, as the decoder reads it: the bounded
// file view (FileSnapshot) or a cursor over bytes held in memory.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <system_error>

namespace mln::codec {

// An I/O failure of a source: its kind and its own text, which reaches the
// user inside the decoder's "Probe failed: {}" or "Packet error: {}".
struct SourceError {
  std::errc kind = std::errc::io_error;
  std::string text;
  friend bool operator==(const SourceError&, const SourceError&) = default;
};

enum class SeekFrom { Start, End, Current };

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads up to dest.size() bytes at the position and advances it; 0 at the end.
  virtual std::expected<std::size_t, SourceError> read(std::span<std::byte> dest) = 0;
  // Moves the position and returns the new one.
  virtual std::expected<std::uint64_t, SourceError> seek(SeekFrom from, std::int64_t offset) = 0;
  virtual std::expected<std::uint64_t, SourceError> position() const = 0;
  // Total length in bytes.
  virtual std::uint64_t length() const noexcept = 0;
};

// A cursor over bytes the caller keeps alive; reads never change them.
// Seeking past the end is allowed (reads then return 0), before the start is not.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::byte> bytes) noexcept : bytes_(bytes) {}

  std::expected<std::size_t, SourceError> read(std::span<std::byte> dest) override;
  std::expected<std::uint64_t, SourceError> seek(SeekFrom from, std::int64_t offset) override;
  std::expected<std::uint64_t, SourceError> position() const override { return position_; }
  std::uint64_t length() const noexcept override { return bytes_.size(); }

 private:
  std::span<const std::byte> bytes_;
  std::uint64_t position_ = 0;
};

}  // namespace mln::codec
