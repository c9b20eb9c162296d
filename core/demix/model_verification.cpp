/*
 * Decides whether a model file may be loaded by comparing a digest with the expected one, and
 * remembers matches in a process-wide set. A call builds a key from the file's metadata and looks
 * it up; on a miss it obtains the digest, either by hashing the file or from a packed model's
 * header, and stores the key after a match. Failures are not stored, so a rejected file is
 * examined again on the next call.
 */
#include "core/demix/model_verification.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/base/ascii_lower.hpp"
#include "core/base/file_descriptor.hpp"
#include "core/base/int128.hpp"
#include "core/base/sha256.hpp"
#include "core/onnx/packed_model.hpp"

namespace mln::demix {

namespace fs = std::filesystem;

namespace {

// Also sets how much is read between two checks for cancellation.
constexpr std::size_t kHashBlock = 64 * 1024;

struct ModelVerificationKey {
  std::string path;  // canonical when that worked, else as given
  std::uint64_t size = 0;
  uint128_t modified = 0;  // ns since the epoch, 0 when unknown or earlier
  std::string digest;      // expected, lower-cased

  // The set treats keys as equal when neither sorts before the other, so every field must take
  // part; one left out would let a changed file match an old entry.
  friend bool operator<(const ModelVerificationKey& a, const ModelVerificationKey& b) {
    return std::tie(a.path, a.size, a.modified, a.digest) < std::tie(b.path, b.size, b.modified, b.digest);
  }
};

// Process-wide and never shrunk; the mutex is held for one lookup or one
// insertion, never while hashing. (A C++ mutex cannot be left poisoned.)
struct VerifiedModelCache {
  std::mutex lock;
  std::set<ModelVerificationKey> verified;
};

VerifiedModelCache& cache() {
  // Created on first use, and the language makes that safe when several threads arrive together.
  static VerifiedModelCache c;
  return c;
}

std::optional<ModelVerificationKey> verification_key(const fs::path& path, std::string_view expected) {
  struct stat st {};
  // Without metadata there is no key. The caller then still checks the digest but skips the cache.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  ModelVerificationKey key;
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  key.path = ec ? path.string() : canonical.string();
  key.size = static_cast<std::uint64_t>(st.st_size);
  // A negative time would turn into a huge number in the unsigned type, so it stays 0. Otherwise 5
  // s and 20 ns become 5000000020.
  if (st.st_mtim.tv_sec >= 0) {
    key.modified = static_cast<uint128_t>(st.st_mtim.tv_sec) * 1'000'000'000u +
                   static_cast<uint128_t>(st.st_mtim.tv_nsec);
  }
  // Lower-casing lets the same digest in different letter case share one entry.
  key.digest = ascii_lower(expected);
  return key;
}

// Reads errno, so it must be called before another system call can change it.
std::error_code last_error() { return {errno, std::generic_category()}; }

Result<std::string, SeparationError> hash_file(const fs::path& path, const SeparationContext& context) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(SeparationError::from_io(last_error()));
  Sha256 hasher;
  std::vector<std::byte> block(kHashBlock);
  for (;;) {
    if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
    const ssize_t n = ::read(fd.get(), block.data(), block.size());
    if (n < 0) {
      // An interrupted read goes back through the cancellation check before it is retried.
      if (errno == EINTR) continue;
      return std::unexpected(SeparationError::from_io(last_error()));
    }
    if (n == 0) break;
    hasher.update(std::span(block.data(), static_cast<std::size_t>(n)));
  }
  if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
  return hasher.finish_hex();
}

// What the file stands for: its own digest, or for a packed model the digest
// of the model inside.
Result<std::string, SeparationError> model_digest(const fs::path& path, const SeparationContext& context) {
  if (!onnx::is_packed_model_file(path)) return hash_file(path, context);
  // The hashing path polls for cancellation itself; this branch does not go through it.
  if (context.cancelled()) return std::unexpected(SeparationError::cancelled());
  auto header = onnx::read_packed_model_header(path);
  if (!header) return std::unexpected(SeparationError::inference(header.error().text));
  return header->sha256_hex();
}

}  // namespace

Result<void, SeparationError> verify_model_file(const fs::path& model_path, std::string_view expected_sha256,
                                                const SeparationContext& context) {
  report_separation_progress(context, {.fraction = 0.22f, .stage = stage::verification});
  // Shared by the cache hit and the fresh check, so both end with the same progress report.
  const auto verified = [&]() -> Result<void, SeparationError> {
    report_separation_progress(context, {.fraction = 0.28f, .stage = stage::verification});
    return {};
  };

  std::error_code ec;
  // This overload does not throw; a lookup that fails is reported like a missing file.
  if (!fs::exists(model_path, ec)) {
    return std::unexpected(SeparationError::inference(fmt::format("model file does not exist: {}", model_path.string())));
  }
  // Taken before hashing: if the file's size or time changes meanwhile, the stored key describes
  // the old state and the next call hashes again.
  const std::optional<ModelVerificationKey> key = verification_key(model_path, expected_sha256);
  if (key) {
    std::lock_guard lock(cache().lock);
    if (cache().verified.contains(*key)) return verified();
  }

  auto digest = model_digest(model_path, context);
  if (!digest) return std::unexpected(std::move(digest.error()));
  if (!digests_equal(*digest, expected_sha256)) {
    return std::unexpected(SeparationError::inference(fmt::format("model checksum mismatch: {}", model_path.string())));
  }
  if (key) {
    std::lock_guard lock(cache().lock);
    // Two threads may both miss and hash the same file; the second insertion then changes nothing.
    cache().verified.insert(*key);
  }
  return verified();
}

}  // namespace mln::demix
