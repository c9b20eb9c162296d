/*
 * Forks a child that takes the lock, and talks to it over two pipes: one carries the child's
 * verdict back, the other holds the child until its write end closes.
 */
#include "tests/support/forked_lock_holder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace mln::test {

ForkedLockHolder::ForkedLockHolder(const std::filesystem::path& path) {
  int ready[2];
  int release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  child_ = ::fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    // Only async-signal-safe calls from here on. The parent's ends go, or
    // the release pipe would never reach end of file.
    ::close(ready[0]);
    ::close(release[1]);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
    // LOCK_NB turns a lock held elsewhere into the answer '0' instead of a wait that would block
    // the parent too.
    const char ok = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
    (void)!::write(ready[1], &ok, 1);
    char c;
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_fd_ = release[1];
  char ok = '0';
  // The parent's own write end is closed by now, so a child that dies early gives end of file
  // here.
  const bool got = ::read(ready[0], &ok, 1) == 1 && ok == '1';
  ::close(ready[0]);
  if (!got) {
    this->~ForkedLockHolder();
    throw std::runtime_error("the child could not lock the file");
  }
}

ForkedLockHolder::~ForkedLockHolder() {
  // Must come before waitpid: the child exits, and so drops the lock, only once its read sees end
  // of file.
  if (release_fd_ >= 0) ::close(release_fd_);
  release_fd_ = -1;
  if (child_ > 0) {
    int status = 0;
    ::waitpid(child_, &status, 0);
  }
  child_ = -1;
}

}  // namespace mln::test
