#include "core/base/leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/base/ascii_alnum.hpp"
#include "core/base/file_descriptor.hpp"

namespace mln {
namespace {

int lock_exclusive(int fd, bool wait) noexcept {
  const int how = LOCK_EX | (wait ? 0 : LOCK_NB);
  while (::flock(fd, how) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

bool TemporaryPattern::matches(std::string_view name) const noexcept {
  if (name.size() != prefix.size() + random_length + suffix.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  for (const char c : name.substr(prefix.size(), random_length)) {
    if (!is_ascii_alnum(c)) return false;
  }
  return true;
}

bool hold_temporary(int fd, const std::filesystem::path& path) noexcept {
  // A sweep holds the lock only while it checks and unlinks, so waiting is
  // short; it unlinks under the lock, so a name still linked to this file
  // once the lock is ours stays ours.
  if (lock_exclusive(fd, true) != 0) return true;
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0) return true;
  return held.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

std::size_t remove_leftovers(const std::filesystem::path& dir, const LeftoverName& is_ours) noexcept {
  const std::string folder = dir.empty() ? std::string(".") : dir.string();
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return 0;
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == ".." || !is_ours(name)) continue;
    const int dfd = ::dirfd(listing);
    const FileDescriptor fd(
        ::openat(dfd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) continue;
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    // A live writer holds its temporary file; only the dead leave it free.
    if (lock_exclusive(fd.get(), false) != 0) continue;
    struct stat named {};
    if (::fstatat(dfd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != held.st_dev ||
        named.st_ino != held.st_ino) {
      continue;
    }
    if (::unlinkat(dfd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(listing);
  return removed;
}

}  // namespace mln
