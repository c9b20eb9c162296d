#pragma once
// Reading candidate font files piece by piece: choosing a face needs a
// file's table directory and the few tables its character map lives
// beside, not the whole file, until the face is embedded.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "core/base/fallible_reserve.hpp"
#include "core/base/file_descriptor.hpp"
#include "core/base/file_identity.hpp"

namespace mln::engrave {

// Font files are outside input: a regular file of at most this size.
inline constexpr std::uint64_t kMaxFontFileBytes = 256ull << 20;

// What one choice of a face may read from all its candidates together.
inline constexpr std::uint64_t kMaxCjkChoiceBytes = 1ull << 30;

// Bytes read so far against the limit; the first refusal is logged once.
class FontReadBudget {
 public:
  explicit FontReadBudget(std::uint64_t limit = kMaxCjkChoiceBytes) noexcept : limit_(limit) {}
  bool take(std::uint64_t bytes);
  std::uint64_t used() const noexcept { return used_; }
  bool spent() const noexcept { return refused_; }

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  bool refused_ = false;
};

class FontFileReader {
 public:
  // A regular file of at most kMaxFontFileBytes, opened without blocking
  // so a FIFO never hangs the export; none otherwise. Without a budget
  // reads are bounded only by the file.
  static std::optional<FontFileReader> open(const std::filesystem::path& path, FontReadBudget* budget);

  std::uint64_t size() const noexcept { return size_; }
  FileIdentity identity() const noexcept { return identity_; }
  // Exactly out.size() bytes at `offset`; false past the end, on a read
  // error or when the budget refuses them.
  bool read(std::uint64_t offset, std::span<std::byte> out);
  // The whole file, however its size changed since it was opened, up to
  // kMaxFontFileBytes.
  std::optional<ByteBuffer> read_all();

 private:
  FontFileReader(FileDescriptor fd, std::uint64_t size, FileIdentity identity, FontReadBudget* budget) noexcept
      : fd_(std::move(fd)), size_(size), identity_(identity), budget_(budget) {}
  bool read_exact(std::uint64_t offset, std::span<std::byte> out);

  FileDescriptor fd_;
  std::uint64_t size_ = 0;
  FileIdentity identity_{};
  FontReadBudget* budget_ = nullptr;
  // The table directories are read a few bytes at a time: one block is kept.
  ByteBuffer block_{};
  std::uint64_t block_at_ = 0;
};

}  // namespace mln::engrave
