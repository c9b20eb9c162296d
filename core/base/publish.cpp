#include "core/base/publish.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>

#include <fmt/format.h>
#include <fmt/std.h>

#include "core/base/file_descriptor.hpp"
#include "core/base/leftovers.hpp"
#include "core/base/log.hpp"

namespace mln {
namespace {

std::unexpected<std::error_code> last_error() {
  return std::unexpected(std::error_code(errno, std::generic_category()));
}

class PosixFileSystem final : public FileSystem {
 public:
  std::expected<int, std::error_code> create_exclusive(const std::filesystem::path& path,
                                                       mode_t mode) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return last_error();
    return fd;
  }

  std::expected<void, std::error_code> write_all(int fd, std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return last_error();
      }
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

  std::expected<void, std::error_code> set_mode(int fd, mode_t mode) override {
    if (::fchmod(fd, mode) != 0) return last_error();
    return {};
  }

  std::expected<void, std::error_code> sync(int fd) override {
    if (::fsync(fd) != 0) return last_error();
    return {};
  }

  std::expected<void, std::error_code> close(int fd) override {
    if (::close(fd) != 0 && errno != EINTR) return last_error();
    return {};
  }

  std::expected<void, std::error_code> rename(const std::filesystem::path& from,
                                              const std::filesystem::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
  }

  std::expected<void, std::error_code> sync_directory(const std::filesystem::path& dir) override {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    const int rc = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    // Some filesystems cannot sync a folder; the rename has happened, so that
    // is not a failure of the publish.
    if (rc != 0 && saved != EINVAL && saved != ENOTSUP) {
      return std::unexpected(std::error_code(saved, std::generic_category()));
    }
    return {};
  }

  void remove(const std::filesystem::path& path) noexcept override { ::unlink(path.c_str()); }
};

std::uint64_t random_u64() {
  std::uint64_t v = 0;
  if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
    // getrandom cannot fail for 8 bytes once the pool is ready; fall back to
    // an address and a clock value, which still only names a temporary file.
    v = reinterpret_cast<std::uintptr_t>(&v) ^ static_cast<std::uint64_t>(::clock());
  }
  return v;
}

bool is_hex_digit(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The leftovers of this kind of publish: the same name scheme as the
// temporary file it is about to create.
void remove_publish_leftovers(const std::filesystem::path& target, const PublishOptions& options) {
  const std::filesystem::path folder = target.parent_path();
  if (!options.temp_prefix.empty()) {
    (void)remove_leftovers(folder, TemporaryPattern{options.temp_prefix, options.temp_suffix});
    return;
  }
  const std::string head = "." + target.filename().string() + ".";
  (void)remove_leftovers(folder, [&head](std::string_view name) {
    constexpr std::string_view tail = ".tmp";
    if (name.size() != head.size() + 16 + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) {
      return false;
    }
    for (const char c : name.substr(head.size(), 16)) {
      if (!is_hex_digit(c)) return false;
    }
    return true;
  });
}

}  // namespace

FileSystem& system_file_system() noexcept {
  static PosixFileSystem fs;
  return fs;
}

std::string_view to_string(PublishStep step) noexcept {
  switch (step) {
    case PublishStep::FollowLink: return "follow the link";
    case PublishStep::CreateTemp: return "create a temporary file";
    case PublishStep::Write: return "write";
    case PublishStep::SetMode: return "set permissions";
    case PublishStep::Sync: return "sync";
    case PublishStep::Close: return "close";
    case PublishStep::Rename: return "replace";
    case PublishStep::SyncDirectory: return "sync the folder";
  }
  return "publish";
}

std::string PublishError::message() const {
  const std::string reason = !detail.empty() ? detail : code.message();
  return fmt::format("could not {} for '{}': {}", to_string(step), path.string(), reason);
}

std::expected<std::filesystem::path, PublishError> publish_destination(const std::filesystem::path& target) {
  // The kernel's own bound on a chain of links.
  constexpr int kMaxLinks = 40;
  std::filesystem::path at = target;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st {};
    // Anything but a link (or nothing yet) is where the file goes; a failure
    // to look is left to the steps that follow, which report it.
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::error_code ec;
    const std::filesystem::path next = std::filesystem::read_symlink(at, ec);
    if (ec) return std::unexpected(PublishError{PublishStep::FollowLink, target, ec, {}});
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return std::unexpected(
      PublishError{PublishStep::FollowLink, target, std::make_error_code(std::errc::too_many_symbolic_link_levels), {}});
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
  return target.parent_path() /
         fmt::format(".{}.{:016x}.tmp", target.filename().string(), random_u64());
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target, std::string_view prefix,
                                         std::string_view suffix) {
  static constexpr std::string_view kAlphabet =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::uint64_t v = random_u64();
  std::string name(prefix);
  for (int i = 0; i < 6; ++i) {
    name += kAlphabet[v % kAlphabet.size()];
    v /= kAlphabet.size();
  }
  name += suffix;
  return target.parent_path() / name;
}

std::expected<void, PublishError> publish_file_with(const std::filesystem::path& target,
                                                    const PublishWriter& writer,
                                                    const PublishOptions& options) {
  FileSystem& fs = options.file_system ? *options.file_system : system_file_system();
  auto fail = [&](PublishStep step, std::error_code code, std::string detail = {}) {
    return std::unexpected(PublishError{step, target, code, std::move(detail)});
  };
  const auto destination =
      options.follow_links ? publish_destination(target) : std::expected<std::filesystem::path, PublishError>(target);
  if (!destination) return std::unexpected(destination.error());

  // What a killed publish of the same kind left in this folder goes first.
  remove_publish_leftovers(*destination, options);

  std::filesystem::path temp;
  int fd = -1;
  // A second descriptor keeps the hold from the close through the rename.
  FileDescriptor hold(-1);
  // A name collision is astronomically unlikely; retry a few times anyway.
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp = options.temp_prefix.empty()
               ? temporary_path_for(*destination)
               : temporary_path_for(*destination, options.temp_prefix, options.temp_suffix);
    auto created = fs.create_exclusive(temp, 0600);
    if (created) {
      // Held until it is renamed or removed, so that no other process's
      // sweep takes it for a leftover.
      if (hold_temporary(*created, temp)) {
        fd = *created;
        hold = FileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        break;
      }
      (void)fs.close(*created);
      continue;
    }
    if (created.error() != std::errc::file_exists || attempt == 7) {
      return fail(PublishStep::CreateTemp, created.error());
    }
  }
  if (fd < 0) return fail(PublishStep::CreateTemp, std::make_error_code(std::errc::file_exists));

  auto abandon = [&](PublishStep step, std::error_code code, std::string detail = {}) {
    if (fd >= 0) (void)fs.close(fd);
    fs.remove(temp);
    return fail(step, code, std::move(detail));
  };

  PublishSink sink(fs, fd);
  std::expected<void, std::string> written;
  try {
    written = writer(sink);
  } catch (...) {
    // A throwing writer must not leave its half-written temporary file.
    (void)abandon(PublishStep::Write, {});
    throw;
  }
  if (!written) return abandon(PublishStep::Write, {}, std::move(written.error()));
  if (auto r = fs.set_mode(fd, options.mode); !r) return abandon(PublishStep::SetMode, r.error());
  if (auto r = fs.sync(fd); !r) return abandon(PublishStep::Sync, r.error());
  const int closing = fd;
  fd = -1;
  if (auto r = fs.close(closing); !r) return abandon(PublishStep::Close, r.error());
  if (auto r = fs.rename(temp, *destination); !r) return abandon(PublishStep::Rename, r.error());
  if (auto r = fs.sync_directory(destination->parent_path()); !r) {
    // The new file is already in place and complete; only its durability
    // across a crash is in doubt, which a failure would misreport.
    log_warn("publish", [&] {
      return fmt::format("published '{}' but could not sync its folder: {}", target.string(),
                         r.error().message());
    });
  }
  return {};
}

std::expected<void, PublishError> publish_file(const std::filesystem::path& target,
                                               std::span<const std::byte> bytes,
                                               const PublishOptions& options) {
  return publish_file_with(
      target,
      [bytes](PublishSink& sink) -> std::expected<void, std::string> {
        if (auto r = sink.write(bytes); !r) return std::unexpected(r.error().message());
        return {};
      },
      options);
}

std::expected<void, PublishError> publish_file(const std::filesystem::path& target,
                                               std::string_view text,
                                               const PublishOptions& options) {
  return publish_file(target, std::as_bytes(std::span(text.data(), text.size())), options);
}

}  // namespace mln
