/*
 * Opens lock files, takes exclusive flock locks on open descriptors and turns error codes into
 * text.
 */
#include "kit/update/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace mln::update {

Result<FileDescriptor, std::error_code> open_lock_file(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return fd;
}

std::error_code lock_open_file(int fd, LockWait wait) {
  const int how = LOCK_EX | (wait == LockWait::No ? LOCK_NB : 0);
  while (::flock(fd, how) != 0) {
    // A signal can interrupt a waiting flock before the lock is granted, so the call is repeated;
    // other errors go to the caller.
    if (errno == EINTR) continue;
    return std::error_code(errno, std::generic_category());
  }
  return {};
}

std::string system_text(const std::error_code& code) { return code.message(); }

}  // namespace mln::update
