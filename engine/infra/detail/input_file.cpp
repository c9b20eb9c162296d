/*
 * Opens a path as an owned descriptor, turns away what is not a regular file, and reads it in
 * pieces, with failures told as errno texts.
 */
#include "engine/infra/detail/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace mln::infra::detail {

std::string os_error_text(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

InputFile& InputFile::operator=(InputFile&& o) noexcept {
  if (this != &o) {
    // The descriptor held until now would leak if it were overwritten unclosed.
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    size_ = o.size_;
    o.fd_ = -1;
  }
  return *this;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t, TextError> InputFile::read(std::span<std::byte> out) {
  for (;;) {
    const ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // EINTR means a signal came before any byte was read, so the read is simply repeated.
    if (errno != EINTR) return text_error(os_error_text(errno));
  }
}

std::string not_regular_file_text(const std::filesystem::path& path) {
  return fmt::format("'{}' is not a regular file.", path.filename().string());
}

Result<InputFile, TextError> open_input_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps open() itself from waiting for a FIFO's writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return text_error(os_error_text(errno));
  // Owned from here on, so the error returns below close the descriptor.
  InputFile file(fd, 0);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return text_error(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return text_error(not_regular_file_text(path));
  const int flags = ::fcntl(fd, F_GETFL);
  // Clears the one bit that open() needed and keeps the other status flags.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return text_error(os_error_text(errno));
  }
  // Released first, or `file` would close the returned descriptor on its way out.
  return InputFile(file.release(), static_cast<std::uint64_t>(st.st_size));
}

}  // namespace mln::infra::detail
