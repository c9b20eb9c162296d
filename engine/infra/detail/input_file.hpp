#pragma once
// Opening files the bundle code reads from outside: only regular files, so
// that a FIFO or a device named by the user fails at once instead of
// blocking the worker, and reads bounded by what the caller expects.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/base/result.hpp"

namespace mln::infra::detail {

// An open, read-only descriptor on a regular file; closed on destruction.
class InputFile {
 public:
  InputFile() = default;
  explicit InputFile(int fd, std::uint64_t size) noexcept : fd_(fd), size_(size) {}
  InputFile(InputFile&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
  InputFile& operator=(InputFile&& o) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  int fd() const noexcept { return fd_; }
  // The length the file had when it was opened.
  std::uint64_t size() const noexcept { return size_; }
  // Gives up ownership of the descriptor.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // One read of up to `out.size()` bytes; 0 at the end. Failures are the
  // operating system's texts.
  Result<std::size_t, TextError> read(std::span<std::byte> out);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// "'{}' is not a regular file." with the file name.
std::string not_regular_file_text(const std::filesystem::path& path);

// Opens `path` read-only without blocking on FIFOs, then requires a regular
// file. Failures: the operating system's text, or not_regular_file_text.
Result<InputFile, TextError> open_input_file(const std::filesystem::path& path);

// The operating system's text for an errno value.
std::string os_error_text(int error_number);

}  // namespace mln::infra::detail
