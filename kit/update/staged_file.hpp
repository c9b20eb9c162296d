#pragma once
// A temporary file being written beside its target: ".tmp", six random
// characters and its owner's suffix (mkostemps, close-on-exec), held with an
// advisory lock while it exists and deleted when dropped unless it was moved
// over the target. For files that are streamed in or copied and checked
// before they replace anything; whole small files go through the publishing
// helper of core/base instead. A file of an owner's pattern that nobody
// holds was left by a killed process; remove_leftovers clears those.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <system_error>

#include "core/base/file_descriptor.hpp"
#include "core/base/leftovers.hpp"
#include "core/base/result.hpp"

namespace mln::update {

// One name pattern per owner, so that a sweep never takes another's file.
inline constexpr TemporaryPattern download_temporary{".tmp", ".marrowline-download"};
inline constexpr TemporaryPattern install_temporary{".tmp", ".marrowline-install"};
inline constexpr TemporaryPattern prefs_temporary{".tmp", ".marrowline-prefs"};

class StagedFile {
 public:
  // `pattern` is one of the patterns above (prefix ".tmp", six random characters).
  static Result<StagedFile, std::error_code> create(const std::filesystem::path& dir,
                                                    const TemporaryPattern& pattern);

  StagedFile(StagedFile&&) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();

  const std::filesystem::path& path() const noexcept { return path_; }
  int fd() const noexcept { return fd_.get(); }

  std::error_code write_all(std::span<const std::byte> bytes);
  std::error_code set_mode(mode_t mode);
  std::error_code sync();
  // Renames over `target`; the file is then no longer deleted.
  std::error_code persist(const std::filesystem::path& target);

 private:
  StagedFile(FileDescriptor fd, std::filesystem::path path) noexcept;
  FileDescriptor fd_;
  std::filesystem::path path_;
  bool persisted_ = false;
};

// "failed to persist temporary file: {}"
std::string persist_failure_text(const std::error_code& code);

}  // namespace mln::update
