#pragma once
// The real filesystem behind the publishing seam, with one step made to fail
// with EIO, for tests of every failure path (CI runs as root, so permissions
// cannot make them fail).

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/base/publish.hpp"

namespace mln::test {

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(std::optional<PublishStep> failing = std::nullopt) : failing_(failing) {}

  int collisions_left = 0;                  // create_exclusive reports "exists" this many times first
  std::vector<std::filesystem::path> created;  // every temporary file created
  std::function<void()> before_write;          // run before every write, e.g. to kill the writer there

  std::expected<int, std::error_code> create_exclusive(const std::filesystem::path& path, mode_t mode) override;
  std::expected<void, std::error_code> write_all(int fd, std::span<const std::byte> bytes) override;
  std::expected<void, std::error_code> set_mode(int fd, mode_t mode) override;
  std::expected<void, std::error_code> sync(int fd) override;
  // A failed close has still released the descriptor.
  std::expected<void, std::error_code> close(int fd) override;
  std::expected<void, std::error_code> rename(const std::filesystem::path& from,
                                              const std::filesystem::path& to) override;
  std::expected<void, std::error_code> sync_directory(const std::filesystem::path& dir) override;
  void remove(const std::filesystem::path& path) noexcept override;

  // The text of the injected failure ("Input/output error").
  static std::error_code fault_code() { return std::make_error_code(std::errc::io_error); }

 private:
  std::optional<std::error_code> fault(PublishStep step) const;
  std::optional<PublishStep> failing_;
};

}  // namespace mln::test
