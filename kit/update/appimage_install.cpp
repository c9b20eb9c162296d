/*
 * Recognises the AppImage this process was started from and later swaps a downloaded one into its
 * place. Detection records the file's identity from fstat; install_staged_update verifies the
 * download and passes that record to replace_appimage. There the installed file is locked and
 * compared with the record, the download is copied to a temporary file in the same directory, and
 * the copy is verified, given the old permissions, synced and renamed over the path. The identity
 * is compared twice: once under the lock and again just before the rename.
 */
#include "kit/update/appimage_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "kit/update/file_lock.hpp"
#include "kit/update/staged_file.hpp"
#include "kit/update/update_download.hpp"

namespace mln::update {
namespace {

std::string errno_text() { return std::error_code(errno, std::generic_category()).message(); }

// A replacement by rename shows as another inode, a rewrite in place as another size or
// modification time, so the fields together reveal both.
AppImageIdentity identity_of(std::string path, const struct stat& st) {
  return AppImageIdentity{
      .path = std::move(path),
      .device = static_cast<std::uint64_t>(st.st_dev),
      .inode = static_cast<std::uint64_t>(st.st_ino),
      .size = static_cast<std::uint64_t>(st.st_size),
      .modified_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec),
      .modified_nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec),
  };
}

// Component-wise: /a/bc is not inside /a/b.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& dir) {
  // With dir /a/b, the path /a/b/c matches on "/", "a" and "b" and is inside, while /a runs out at
  // "b" and is not. A path equal to dir counts as inside.
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (d->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

// Copies from the descriptor's current offset to the end of the file, so `from` must stand at its
// start. An empty code means every block was written.
std::error_code copy_all(int from, StagedFile& to) {
  std::array<std::byte, 65536> block;
  while (true) {
    const ssize_t n = ::read(from, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::error_code(errno, std::generic_category());
    }
    if (n == 0) return {};
    if (auto e = to.write_all(std::span(block.data(), static_cast<std::size_t>(n)))) return e;
  }
}

}  // namespace

bool AppImageIdentity::same_file(const AppImageIdentity& o) const noexcept {
  return device == o.device && inode == o.inode && size == o.size &&
         modified_seconds == o.modified_seconds && modified_nanoseconds == o.modified_nanoseconds;
}

Result<FileDescriptor, TextError> open_appimage_file(const std::filesystem::path& path) {
  // Opened first and examined through the descriptor, so nothing can be
  // swapped in between; O_NONBLOCK keeps a FIFO from stalling the open.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ELOOP) return text_error(std::string(not_regular_appimage_text));
    return text_error(errno_text());
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return text_error(errno_text());
  if (!S_ISREG(st.st_mode)) return text_error(std::string(not_regular_appimage_text));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

  std::array<unsigned char, 11> head{};
  std::size_t got = 0;
  // One read may return fewer bytes than asked for, so this gathers until 11 are in or the file
  // ends.
  while (got < head.size()) {
    const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return text_error(errno_text());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file too short to hold the signature does not carry it.
  if (got < head.size() || head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' || head[3] != 'F' ||
      head[8] != 'A' || head[9] != 'I' || head[10] != 0x02) {
    return text_error(std::string(not_supported_appimage_text));
  }
  // The signature check moved the offset to 11; without the rewind copy_all would leave out those
  // bytes.
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return text_error(errno_text());
  return fd;
}

std::optional<AppImageIdentity> detect_appimage_for(const std::filesystem::path& executable) {
  const char* appimage = std::getenv("APPIMAGE");
  const char* appdir = std::getenv("APPDIR");
  if (appimage == nullptr || appdir == nullptr) return std::nullopt;
  std::error_code ec;
  // The kernel reports the executable's path with links resolved, so APPDIR is resolved too before
  // the two are compared by component.
  const std::filesystem::path dir = std::filesystem::canonical(appdir, ec);
  if (ec || !dir.has_parent_path() || dir == dir.root_path()) return std::nullopt;
  // Child processes inherit both variables, so a different program started from some AppImage sees
  // them as well. Only an executable below that mount's usr/bin counts as running from it.
  if (!is_inside(executable, dir / "usr" / "bin")) return std::nullopt;
  if (appimage[0] != '/') return std::nullopt;
  auto fd = open_appimage_file(appimage);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::nullopt;
  // Start-up: copies left by an install that was killed.
  (void)remove_leftovers(std::filesystem::path(appimage).parent_path(), install_temporary);
  return identity_of(appimage, st);
}

std::optional<AppImageIdentity> detect_appimage() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return detect_appimage_for(exe);
}

Result<void, TextError> install_staged_update(const std::optional<AppImageIdentity>& identity,
                                              const std::filesystem::path& staged, const Download& record) {
  // Verification comes first, so a bad download is reported as such even when the program does not
  // run from an AppImage.
  if (!verify_update_file(staged, record)) return text_error(std::string(saved_installer_failed_text));
  if (!identity) return text_error(std::string(not_from_appimage_text));
  return replace_appimage(*identity, staged, record);
}

Result<void, TextError> replace_appimage(const AppImageIdentity& identity,
                                         const std::filesystem::path& staged_path, const Download& record) {
  auto installed = open_appimage_file(identity.path);
  if (!installed) return std::unexpected(installed.error());
  // Held until the end: closing the descriptor releases it.
  if (lock_open_file(installed->get(), LockWait::No)) return text_error(std::string(appimage_locked_text));
  struct stat st {};
  if (::fstat(installed->get(), &st) != 0) return text_error(errno_text());
  // Compared while the lock is held, so another instance that takes the same lock cannot replace
  // the file between here and the rename.
  if (!identity_of(identity.path, st).same_file(identity)) return text_error(std::string(appimage_changed_text));
  // Keeps the permission bits alone: 0100755 gives 0755, without the file type or set-user-ID
  // bits.
  const mode_t mode = st.st_mode & 0777;

  const std::filesystem::path path(identity.path);
  const std::filesystem::path dir = path.parent_path();
  if (dir.empty() || !path.has_filename()) return text_error(std::string(invalid_appimage_location_text));
  auto source = open_appimage_file(staged_path);
  if (!source) return std::unexpected(source.error());
  // The copies of installs that were killed; ours hold their files.
  (void)remove_leftovers(dir, install_temporary);
  // Created beside the target because a rename cannot cross file systems.
  auto staged = StagedFile::create(dir, install_temporary);
  if (!staged) return text_error(system_text(staged.error()));
  if (auto e = copy_all(source->get(), *staged)) return text_error(system_text(e));
  // The copy itself is checked, through its own descriptor.
  if (!verify_update_fd(staged->fd(), record)) return text_error(std::string(staged_appimage_failed_text));
  if (auto e = staged->set_mode(mode)) return text_error(system_text(e));
  // The contents must reach the disk before the name points to them, or a crash could leave an
  // incomplete file at the path.
  if (auto e = staged->sync()) return text_error(system_text(e));

  struct stat again {};
  // The open descriptor would still show the old file after a swap, so the path is looked up
  // afresh. lstat does not follow links, so a symbolic link put there shows its own inode and is
  // refused.
  if (::lstat(path.c_str(), &again) != 0) return text_error(errno_text());
  if (!identity_of(identity.path, again).same_file(identity)) {
    return text_error(std::string(appimage_changed_text));
  }
  if (auto e = staged->persist(path)) return text_error(persist_failure_text(e));
  // Syncing the directory makes the rename itself durable. The new file is already in place by
  // now, so an error here does not mean that the old one remains.
  const FileDescriptor dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() < 0 || ::fsync(dir_fd.get()) != 0) return text_error(errno_text());
  return {};
}

}  // namespace mln::update
