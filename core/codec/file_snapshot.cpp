/*
 * Opens a regular file and serves its bytes up to a length fixed at that moment. open() checks the
 * descriptor and stores the size; read() and seek() then bound themselves by length_ and position_
 * without asking the file again. Reads name their offset explicitly, so the descriptor's own
 * offset plays no part. A move leaves -1 behind, so just one object closes the descriptor.
 */
#include "core/codec/file_snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/int128.hpp"
#include "core/base/utf8_text.hpp"

namespace mln::codec {
namespace {

std::string os_error_text(int err) { return std::system_category().message(err); }

SourceError seek_refused() {
  return SourceError{std::errc::invalid_argument, kSeekOutsideSnapshotText};
}

}  // namespace

std::expected<FileSnapshot, CodecError> FileSnapshot::open(const std::filesystem::path& path,
                                                           const DecodeLimits& limits) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer
  // before we could see that it is not a regular file. It does nothing for
  // regular files.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(CodecError::io(os_error_text(errno)));
  FileSnapshot snapshot(fd, 0);  // closes fd on every path out

  struct stat st {};
  // Asks the open descriptor, not the path, so the answers hold for the file being read even if
  // the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return std::unexpected(CodecError::io(os_error_text(errno)));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(CodecError::invalid_input(
        fmt::format("audio source '{}' is not a regular file", path_text(path))));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limits.max_encoded_bytes) {
    return std::unexpected(
        CodecError::limit_exceeded("encoded byte count", size, limits.max_encoded_bytes));
  }
  snapshot.length_ = size;
  return snapshot;
}

FileSnapshot::FileSnapshot(FileSnapshot&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), length_(other.length_), position_(other.position_) {}

FileSnapshot& FileSnapshot::operator=(FileSnapshot&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    length_ = other.length_;
    position_ = other.position_;
  }
  return *this;
}

FileSnapshot::~FileSnapshot() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, SourceError> FileSnapshot::read(std::span<std::byte> dest) {
  if (position_ >= length_ || dest.empty()) return 0;
  // With length 100, position 90 and room for 64 bytes this asks for 10, so bytes appended after
  // opening stay out of reach.
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(dest.size(), length_ - position_));
  for (;;) {
    const ssize_t n = ::pread(fd_, dest.data(), want, static_cast<off_t>(position_));
    if (n >= 0) {
      position_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) {
      // Saved first, because building the message may change errno.
      const int err = errno;
      return std::unexpected(SourceError{static_cast<std::errc>(err), os_error_text(err)});
    }
  }
}

std::expected<std::uint64_t, SourceError> FileSnapshot::seek(SeekFrom from, std::int64_t offset) {
  // 128 bits hold any 64-bit base plus offset: position 10 with offset -11 gives -1 and is refused
  // instead of wrapping. Start keeps base 0.
  int128_t base = 0;
  if (from == SeekFrom::End) base = static_cast<int128_t>(length_);
  if (from == SeekFrom::Current) base = static_cast<int128_t>(position_);
  const int128_t target = base + offset;
  // A target equal to the length is allowed, and the next read returns 0. A refusal leaves
  // position_ as it was.
  if (target < 0 || target > static_cast<int128_t>(length_)) return std::unexpected(seek_refused());
  position_ = static_cast<std::uint64_t>(target);
  return position_;
}

std::expected<std::uint64_t, SourceError> FileSnapshot::position() const {
  if (position_ > length_) return std::unexpected(seek_refused());
  return position_;
}

}  // namespace mln::codec
