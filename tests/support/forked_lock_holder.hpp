#pragma once
// Another process holding an exclusive flock on a file: a forked child
// opens the file (creating it), locks it, and keeps the lock until this
// object goes. For tests of "another instance holds the lock" paths.

#include <sys/types.h>

#include <filesystem>

namespace mln::test {

class ForkedLockHolder {
 public:
  // Returns once the child holds the lock; throws when it could not take it.
  explicit ForkedLockHolder(const std::filesystem::path& path);
  ~ForkedLockHolder();
  ForkedLockHolder(const ForkedLockHolder&) = delete;
  ForkedLockHolder& operator=(const ForkedLockHolder&) = delete;

 private:
  pid_t child_ = -1;
  int release_fd_ = -1;  // closing it lets the child go
};

}  // namespace mln::test
