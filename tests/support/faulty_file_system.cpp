/*
 * Passes filesystem calls on to the system one, except that the step chosen at construction
 * reports EIO. Those overrides ask fault(), and for all but close a fault means the real call is
 * skipped. Simulated name collisions and the before_write hook work whichever step is chosen, and
 * remove has no injected failure.
 */
#include "tests/support/faulty_file_system.hpp"

namespace mln::test {
namespace {

FileSystem& real() { return system_file_system(); }

}  // namespace

std::optional<std::error_code> FaultyFileSystem::fault(PublishStep step) const {
  // An empty failing_ equals no step, so a default-constructed object injects nothing.
  if (failing_ == step) return fault_code();
  return std::nullopt;
}

std::expected<int, std::error_code> FaultyFileSystem::create_exclusive(const std::filesystem::path& path,
                                                                       mode_t mode) {
  // Collisions come before the injected fault and leave both the disk and created untouched: with
  // 2 left, two calls report file_exists and the third goes on.
  if (collisions_left > 0) {
    --collisions_left;
    return std::unexpected(std::make_error_code(std::errc::file_exists));
  }
  if (auto f = fault(PublishStep::CreateTemp)) return std::unexpected(*f);
  created.push_back(path);
  return real().create_exclusive(path, mode);
}

std::expected<void, std::error_code> FaultyFileSystem::write_all(int fd, std::span<const std::byte> bytes) {
  // The hook runs even when this step is set to fail.
  if (before_write) before_write();
  if (auto f = fault(PublishStep::Write)) return std::unexpected(*f);
  return real().write_all(fd, bytes);
}

std::expected<void, std::error_code> FaultyFileSystem::set_mode(int fd, mode_t mode) {
  if (auto f = fault(PublishStep::SetMode)) return std::unexpected(*f);
  return real().set_mode(fd, mode);
}

std::expected<void, std::error_code> FaultyFileSystem::sync(int fd) {
  if (auto f = fault(PublishStep::Sync)) return std::unexpected(*f);
  return real().sync(fd);
}

std::expected<void, std::error_code> FaultyFileSystem::close(int fd) {
  // The real close comes first, so the descriptor is released even when a failure is reported.
  auto closed = real().close(fd);
  if (auto f = fault(PublishStep::Close)) return std::unexpected(*f);
  return closed;
}

std::expected<void, std::error_code> FaultyFileSystem::rename(const std::filesystem::path& from,
                                                              const std::filesystem::path& to) {
  if (auto f = fault(PublishStep::Rename)) return std::unexpected(*f);
  return real().rename(from, to);
}

std::expected<void, std::error_code> FaultyFileSystem::sync_directory(const std::filesystem::path& dir) {
  if (auto f = fault(PublishStep::SyncDirectory)) return std::unexpected(*f);
  return real().sync_directory(dir);
}

void FaultyFileSystem::remove(const std::filesystem::path& path) noexcept { real().remove(path); }

}  // namespace mln::test
