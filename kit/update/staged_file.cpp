/*
 * Writes a new file beside its target and moves it into place. The usual order is create,
 * write_all, set_mode if needed, sync, then persist; an object destroyed before persist succeeds
 * unlinks its file.
 */
#include "kit/update/staged_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <fmt/format.h>

namespace mln::update {
namespace {

// Must run right after the failed call, before anything else can change errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

StagedFile::StagedFile(FileDescriptor fd, std::filesystem::path path) noexcept
    : fd_(std::move(fd)), path_(std::move(path)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::move(other.fd_)), path_(std::move(other.path_)), persisted_(other.persisted_) {
  other.persisted_ = true;  // the moved-from object deletes nothing
}

StagedFile::~StagedFile() {
  if (!persisted_ && !path_.empty()) ::unlink(path_.c_str());
}

Result<StagedFile, std::error_code> StagedFile::create(const std::filesystem::path& dir,
                                                      const TemporaryPattern& pattern) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = (dir / fmt::format("{}XXXXXX{}", pattern.prefix, pattern.suffix)).string();
    // mkostemps fills in the six X's inside name, using the suffix length to find them, so path is
    // built afterwards. Its own failure ends the loop; a lost hold alone is retried.
    FileDescriptor fd(::mkostemps(name.data(), static_cast<int>(pattern.suffix.size()), O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(last_error());
    std::filesystem::path path(name);
    // Removed by another process's sweep before the hold: take another name.
    if (!hold_temporary(fd.get(), path)) continue;
    return StagedFile(std::move(fd), std::move(path));
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

std::error_code StagedFile::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0) {
      // An interrupted write is repeated; a short one goes on with what is left, such as the last
      // 80 of 200 bytes after 120.
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code StagedFile::set_mode(mode_t mode) {
  return ::fchmod(fd_.get(), mode) == 0 ? std::error_code() : last_error();
}

std::error_code StagedFile::sync() { return ::fsync(fd_.get()) == 0 ? std::error_code() : last_error(); }

std::error_code StagedFile::persist(const std::filesystem::path& target) {
  // rename replaces target in one step but works within one file system, and it does not sync the
  // data. On failure persisted_ stays false, so the destructor still deletes the file.
  if (::rename(path_.c_str(), target.c_str()) != 0) return last_error();
  persisted_ = true;
  return {};
}

std::string persist_failure_text(const std::error_code& code) {
  return fmt::format("failed to persist temporary file: {}", code.message());
}

}  // namespace mln::update
