#pragma once
// Atomic file publishing: write a temporary file in the target's folder, sync
// it, rename it over the target and sync the folder. A reader sees the old
// file or the complete new one, never a part; a failed step leaves the old
// file in place and no temporary file behind. Once the rename has happened
// the publish has succeeded: a folder that cannot be synced is only logged.
//
// The temporary file is held (an advisory lock) while it exists, and each
// publish first removes the unheld temporary files of its own name scheme
// that a killed process left in the folder.
//
// A symbolic link at the target is followed to the file it names (through a
// chain of links, a relative one read against its link's folder), and that
// file is replaced in its own folder: the link stays a link (unless the
// caller asks for the link itself to be replaced).
//
// The filesystem operations go through the FileSystem seam so tests can make
// each step fail (CI runs as root, so permissions cannot).

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace mln {

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates `path` exclusively (O_CREAT|O_EXCL|O_NOFOLLOW) for writing.
  virtual std::expected<int, std::error_code> create_exclusive(const std::filesystem::path& path,
                                                               mode_t mode) = 0;
  virtual std::expected<void, std::error_code> write_all(int fd, std::span<const std::byte> bytes) = 0;
  virtual std::expected<void, std::error_code> set_mode(int fd, mode_t mode) = 0;
  virtual std::expected<void, std::error_code> sync(int fd) = 0;
  virtual std::expected<void, std::error_code> close(int fd) = 0;
  virtual std::expected<void, std::error_code> rename(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) = 0;
  virtual std::expected<void, std::error_code> sync_directory(const std::filesystem::path& dir) = 0;
  virtual void remove(const std::filesystem::path& path) noexcept = 0;
};

// The real filesystem (POSIX calls).
FileSystem& system_file_system() noexcept;

// SyncDirectory is kept for seams and messages, but publish_file_with never
// fails with it.
enum class PublishStep { FollowLink, CreateTemp, Write, SetMode, Sync, Close, Rename, SyncDirectory };

std::string_view to_string(PublishStep step) noexcept;

struct PublishError {
  PublishStep step = PublishStep::CreateTemp;
  std::filesystem::path path;   // the target
  std::error_code code;         // set for filesystem failures
  std::string detail;           // the writer's own text, for Write failures it reports

  // "could not {step} for '{path}': {reason}"
  std::string message() const;
};

// The open temporary file handed to a publishing writer.
class PublishSink {
 public:
  PublishSink(FileSystem& fs, int fd) noexcept : fs_(fs), fd_(fd) {}
  std::expected<void, std::error_code> write(std::span<const std::byte> bytes) {
    return fs_.write_all(fd_, bytes);
  }
  std::expected<void, std::error_code> write(std::string_view text) {
    return write(std::as_bytes(std::span(text.data(), text.size())));
  }
  int fd() const noexcept { return fd_; }

 private:
  FileSystem& fs_;
  int fd_;
};

struct PublishOptions {
  mode_t mode = 0644;               // the published file's permissions
  FileSystem* file_system = nullptr;  // null: the real filesystem
  // The temporary file's name: with an empty prefix ".{name}.{16 hex}.tmp",
  // else prefix + 6 random letters or digits + suffix. Both must outlive the
  // call (literals in practice).
  std::string_view temp_prefix{};
  std::string_view temp_suffix{};
  // False replaces a link at the target with the file instead of writing
  // behind it: for files written into a folder that others may plant in.
  bool follow_links = true;
};

// Writes the file through `writer`, which returns an error text on failure.
using PublishWriter = std::function<std::expected<void, std::string>(PublishSink&)>;

std::expected<void, PublishError> publish_file_with(const std::filesystem::path& target,
                                                    const PublishWriter& writer,
                                                    const PublishOptions& options = {});

std::expected<void, PublishError> publish_file(const std::filesystem::path& target,
                                               std::span<const std::byte> bytes,
                                               const PublishOptions& options = {});

std::expected<void, PublishError> publish_file(const std::filesystem::path& target,
                                               std::string_view text,
                                               const PublishOptions& options = {});

// Where a publish to `target` writes: `target`, or the file at the end of
// the chain of symbolic links there (which need not exist yet). A loop or a
// chain of more than 40 links fails with FollowLink and ELOOP.
std::expected<std::filesystem::path, PublishError> publish_destination(const std::filesystem::path& target);

// A fresh temporary name beside `target`: ".{name}.{16 hex}.tmp".
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// A fresh temporary name beside `target`: prefix + 6 random characters of
// [0-9A-Za-z] + suffix.
std::filesystem::path temporary_path_for(const std::filesystem::path& target, std::string_view prefix,
                                         std::string_view suffix);

}  // namespace mln
