/*
 * Reads candidate font files with positioned reads on one descriptor, charging what is fetched to
 * a byte budget that several readers can share. Opening admits a file by type and size; after that
 * small requests are served from one kept block, larger ones go straight to the file, and a
 * separate path takes the whole file. A hit in the kept block costs no budget. The budget is a raw
 * pointer, so it must outlive the readers that hold it.
 */
#include "core/engrave/font_file_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "core/base/log.hpp"

namespace mln::engrave {
namespace {

constexpr std::string_view kLogTarget = "engrave";
constexpr std::size_t kBlockBytes = 4096;
constexpr std::size_t kSmallRead = 256;

}  // namespace

bool FontReadBudget::take(std::uint64_t bytes) {
  // used_ stays at or below limit_, so this subtraction cannot wrap, while used_ + bytes could.
  if (!refused_ && bytes <= limit_ - used_) {
    used_ += bytes;
    return true;
  }
  if (!refused_) {
    log_warn(kLogTarget, [&] {
      return fmt::format("CJK font search stopped reading after {} MiB of candidate files", limit_ >> 20);
    });
  }
  // Refusal latches: a later request is refused even if it would still fit.
  refused_ = true;
  return false;
}

std::optional<FontFileReader> FontFileReader::open(const std::filesystem::path& path, FontReadBudget* budget) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  // Checked on the open descriptor, so the answer is about the very file that will be read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) > kMaxFontFileBytes) {
    return std::nullopt;
  }
  return FontFileReader(std::move(fd), static_cast<std::uint64_t>(st.st_size), FileIdentity::of(st), budget);
}

bool FontFileReader::read_exact(std::uint64_t offset, std::span<std::byte> out) {
  // Charged in full before reading, and not given back if the read then fails.
  if (budget_ && !budget_->take(out.size())) return false;
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(fd_.get(), out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file now ends earlier than asked; out may be partly filled.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool FontFileReader::read(std::uint64_t offset, std::span<std::byte> out) {
  if (offset > size_ || out.size() > size_ - offset) return false;
  if (out.empty()) return true;  // memcpy takes no null pointer, even for nothing
  if (out.size() > kSmallRead) return read_exact(offset, out);
  const bool cached = !block_.empty() && offset >= block_at_ && offset + out.size() <= block_at_ + block_.size();
  if (!cached) {
    // Two blocks from an aligned start hold any small read, even across a block edge: 200 bytes at
    // 4000 load from 0 and end at 4200, below 8192.
    const std::uint64_t at = offset - offset % kBlockBytes;
    const std::uint64_t length = std::min<std::uint64_t>(kBlockBytes * 2, size_ - at);
    block_.resize(static_cast<std::size_t>(length));
    if (!read_exact(at, block_)) {
      // The resize already spoiled the old block, and empty means nothing is cached.
      block_.clear();
      return false;
    }
    block_at_ = at;
  }
  std::memcpy(out.data(), block_.data() + (offset - block_at_), out.size());
  return true;
}

std::optional<ByteBuffer> FontFileReader::read_all() {
  // The size may change under us: read at most one byte past the limit.
  ByteBuffer bytes;
  // The spare byte lets an unchanged file reach end of file without growing the buffer.
  if (!try_resize(bytes, size_ + 1)) return std::nullopt;
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > kMaxFontFileBytes) return std::nullopt;
      if (!try_resize(bytes, std::min<std::uint64_t>(bytes.size() * 2, kMaxFontFileBytes + 1))) return std::nullopt;
    }
    const ssize_t n = ::pread(fd_.get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    if (budget_ && !budget_->take(static_cast<std::uint64_t>(n))) return std::nullopt;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace mln::engrave
