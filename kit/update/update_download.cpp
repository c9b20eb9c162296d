/*
 * Fetches a release file into the product's cache and accepts it only when its length and SHA-256
 * equal the record's. download_update takes the download lock, returns a cached file that already
 * verifies, and otherwise streams the response into a staged file, counting and hashing each
 * chunk, before giving it its final name. The verify functions apply the same test to a file on
 * disk. reveal_update_file hands a path to the desktop after checking that it is a regular file,
 * but does not check its digest.
 */
#include "kit/update/update_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "core/base/file_descriptor.hpp"
#include "core/base/sha256.hpp"
#include "kit/update/file_lock.hpp"
#include "kit/update/staged_file.hpp"
#include "kit/update/user_dirs.hpp"

namespace mln::update {

Result<std::filesystem::path, TextError> update_cache_dir(std::string_view product_id) {
  const auto cache = user_cache_dir();
  if (!cache) return text_error(std::string(no_cache_dir_text));
  return *cache / publisher_dir / std::string(product_id) / "updates";
}

bool verify_update_fd(int fd, const Download& record) {
  struct stat st {};
  // Type and length come first, so a directory or a file of the wrong length is refused without
  // reading a byte.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != record.size) {
    return false;
  }
  Sha256 hash;
  std::array<std::byte, 65536> block;
  off_t offset = 0;
  while (true) {
    // The explicit offset makes short and interrupted reads harmless: the next call continues
    // after the bytes already hashed. For a 100000-byte file, full reads give 65536 and 34464
    // bytes, then 0 ends the loop.
    const ssize_t n = ::pread(fd, block.data(), block.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    hash.update(std::span(block.data(), static_cast<std::size_t>(n)));
    offset += n;
  }
  // The file may have grown or shrunk while it was read.
  return static_cast<std::uint64_t>(offset) == record.size && hash.finish_hex() == record.sha256;
}

bool verify_update_file(const std::filesystem::path& path, const Download& record) {
  struct stat st {};
  // Checked before the open, since opening a FIFO for reading could block. verify_update_fd
  // repeats the checks on the file actually opened, because the path may name another one by then.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != record.size) {
    return false;
  }
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.get() >= 0 && verify_update_fd(fd.get(), record);
}

void remove_download_leftovers(std::string_view product_id) {
  if (const auto dir = update_cache_dir(product_id)) (void)remove_leftovers(*dir, download_temporary);
}

void remove_cached_update(std::string_view product_id, const SemanticVersion& version,
                          const PlatformRow& platform) {
  const auto dir = update_cache_dir(product_id);
  if (!dir) return;
  // Rebuilt from its parts, while download_update stores under record.file_name; the file is found
  // only if both spell the name alike.
  const std::string name = fmt::format("{}-{}-{}", product_id, version.to_string(), platform.file_name_suffix);
  ::unlink((*dir / name).c_str());
}

Result<std::filesystem::path, TextError> download_update(
    const UpdateService& service, std::string_view product_id, const Download& record,
    const DownloadProgress& progress, std::chrono::steady_clock::time_point& last_report) {
  const auto dir = update_cache_dir(product_id);
  if (!dir) return std::unexpected(dir.error());
  auto client = UpdateHttpClient::build(service);
  if (!client) return std::unexpected(client.error());
  // The lock file lives in this directory, so it must exist first; one that already exists is no
  // error.
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return text_error(system_text(ec));

  // Held until the download ends, whatever the outcome.
  auto lock = open_lock_file(*dir / "download.lock");
  if (!lock) return text_error(system_text(lock.error()));
  // Does not wait: a second instance gets its message at once instead of queueing behind a long
  // transfer.
  if (lock_open_file(lock->get(), LockWait::No)) return text_error(std::string(download_locked_text));
  // Under the lock no download of ours is running, so this only finds the
  // partial files of killed ones.
  (void)remove_leftovers(*dir, download_temporary);

  // record.file_name was validated: no separator can reach the path.
  const std::filesystem::path target = *dir / record.file_name;
  // An earlier download is hashed again, not accepted by its name. A match ends here without a
  // request or a progress report.
  if (verify_update_file(target, record)) return target;

  auto staged = StagedFile::create(*dir, download_temporary);
  if (!staged) return text_error(system_text(staged.error()));

  std::uint64_t received = 0;
  Sha256 hash;
  const auto on_head = [&](const HttpResponseHead& head) -> std::optional<std::string> {
    // A response without a Content-Length passes; the count in on_chunk and the comparison after
    // the transfer then enforce the size.
    if (head.status != 200 || (head.content_length && *head.content_length != record.size)) {
      return std::string(unexpected_response_text);
    }
    return std::nullopt;
  };
  const auto on_chunk = [&](std::span<const std::byte> chunk) -> std::optional<std::string> {
    received += chunk.size();
    // Tested before the write, so no chunk that passes the record's size reaches the disk: with 80
    // of 100 bytes received, a chunk of 30 makes 110 and is refused whole.
    if (received > record.size) return std::string(larger_than_record_text);
    if (const std::error_code w = staged->write_all(chunk)) {
      return fmt::format("{}: {}", staged->path().string(), system_text(w));
    }
    hash.update(chunk);
    const auto now = std::chrono::steady_clock::now();
    // The chunk that completes the file is reported however recent the last report, so the
    // progress shown can reach the total.
    if (received == record.size || now - last_report >= progress_interval) {
      if (progress) progress(received, record.size);
      last_report = now;
    }
    return std::nullopt;
  };
  // Besides the stall timer: a trickle that never stalls still ends.
  const TransferDeadline deadline{std::chrono::steady_clock::now() + download_deadline(service, record.size),
                                  std::string(download_too_slow_text)};
  if (auto got = client->get(record.url, std::nullopt, on_head, on_chunk, deadline); !got) {
    return std::unexpected(got.error());
  }
  // A body that ended early fails on the count and gets the same text as a wrong digest.
  if (received != record.size || hash.finish_hex() != record.sha256) {
    return text_error(std::string(digest_mismatch_text));
  }
  // Synced before it gets the final name, so that a crash does not leave that name on unwritten
  // contents.
  if (const std::error_code s = staged->sync()) return text_error(system_text(s));
  if (const std::error_code r = staged->persist(target)) return text_error(persist_failure_text(r));
  return target;
}

std::string RevealError::message() const {
  switch (kind) {
    case Kind::NotExaminable: return fmt::format("desktop delivery path does not exist: {}", path);
    case Kind::NotRegularFile: return fmt::format("desktop delivery path is not a file: {}", path);
    case Kind::Unresolvable: return fmt::format("could not resolve desktop delivery path {}: {}", path, detail);
    case Kind::NotStarted:
      return fmt::format("could not {} desktop delivery {}: {}", desktop_mode_name(mode), path, detail);
  }
  // Reached only by a kind outside the four enumerators.
  return detail;
}

Result<void, RevealError> reveal_update_file(DesktopMode mode, const std::filesystem::path& path) {
  using Kind = RevealError::Kind;
  struct stat st {};
  // stat follows links, so a link to a regular file is accepted.
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(RevealError{Kind::NotExaminable, path, "", mode});
  if (!S_ISREG(st.st_mode)) return std::unexpected(RevealError{Kind::NotRegularFile, path, "", mode});
  std::error_code ec;
  // The desktop gets an absolute path with its links resolved, which does not depend on the
  // working directory.
  const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::unexpected(RevealError{Kind::Unresolvable, path, ec.message(), mode});
  if (auto started = open_or_reveal_path(canonical, mode); !started) {
    return std::unexpected(RevealError{Kind::NotStarted, canonical, started.error().text, mode});
  }
  return {};
}

}  // namespace mln::update
