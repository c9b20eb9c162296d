/*
 * Opens one lock file twice in a single process and shows that the second opening is kept out
 * until the first is closed. It also reads the descriptor flags of a lock file and of a staged
 * download file.
 */
#include "kit/update/file_lock.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include "kit/update/staged_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::update {
namespace {

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(FileLock, ExcludesOtherOpeningsInTheSameProcess) {
  test::TempDir dir;
  auto first = open_lock_file(dir / "x.lock");
  auto second = open_lock_file(dir / "x.lock");
  ASSERT_TRUE(first && second);
  // The result is an error code, so false means that the lock was taken. With LockWait::No a held
  // lock is reported at once as resource_unavailable_try_again.
  EXPECT_FALSE(lock_open_file(first->get(), LockWait::No));
  EXPECT_EQ(lock_open_file(second->get(), LockWait::No), std::errc::resource_unavailable_try_again);
  *first = FileDescriptor(-1);  // closing releases the lock
  EXPECT_FALSE(lock_open_file(second->get(), LockWait::No));
}

// A spawned desktop program must not inherit a lock or a half-written file.
TEST(FileLock, DescriptorsAreCloseOnExec) {
  test::TempDir dir;
  auto lock = open_lock_file(dir / "x.lock");
  auto staged = StagedFile::create(dir.path(), download_temporary);
  ASSERT_TRUE(lock && staged);
  EXPECT_TRUE(close_on_exec(lock->get()));
  EXPECT_TRUE(close_on_exec(staged->fd()));
  EXPECT_EQ(staged->path().filename().string().substr(0, 4), ".tmp");
  EXPECT_TRUE(download_temporary.matches(staged->path().filename().string())) << staged->path();
}

}  // namespace
}  // namespace mln::update
