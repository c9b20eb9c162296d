/*
 * Screens a bundle archive by its declared names and sizes, and reads or hashes single entries
 * against a declared size and digest. The screen looks only at entry metadata, while the readers
 * count the bytes that really come out of the stream, since a declared size may be untrue. The
 * readers do not run the screen themselves, so a caller that wants its limits applied has to call
 * it first. Failures come back as text errors, with entry names quoted before they go into a
 * message.
 */
#include "engine/infra/bundle_entries.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/base/fallible_reserve.hpp"
#include "core/base/sha256.hpp"
#include "core/base/utf8_text.hpp"

namespace mln::infra {

Result<std::map<std::string, std::uint64_t>, TextError> scan_bundle_archive(
    const ZipReader& archive) {
  const std::uint64_t count = archive.entry_count();
  if (count > kBundleEntryCountLimit) {
    return text_error("Project bundle contains too many archive entries.");
  }
  std::map<std::string, std::uint64_t> entries;
  // At most 8 sizes of at most 1 GiB each: the sum cannot overflow.
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto info = archive.entry(i);
    if (!info) return std::unexpected(info.error());
    const std::string_view name = info->name;
    if (name.ends_with('/') || name.ends_with('\\')) {
      return text_error("Project bundle must not contain directory entries.");
    }
    // The ".." test matches anywhere in the name, so a harmless "a..b" is refused along with
    // "../x".
    if (name.find("..") != std::string_view::npos || name.starts_with('/') ||
        name.find('\\') != std::string_view::npos) {
      return text_error(fmt::format("Unsafe archive path '{}' in project bundle.", quote_safe_text(name)));
    }
    if (info->size > kBundleAssetSizeLimit) {
      return text_error(fmt::format("Archive entry '{}' exceeds size limit.", quote_safe_text(name)));
    }
    // Both limits are inclusive: three entries of exactly 1 GiB reach 3 GiB and pass, and one more
    // byte in a fourth entry fails.
    total += info->size;
    if (total > kBundleTotalSizeLimit) {
      return text_error("Archive expanded size exceeds safe limit.");
    }
    if (!entries.emplace(info->name, info->size).second) {
      return text_error(fmt::format("Duplicate archive entry '{}' in project bundle.", quote_safe_text(name)));
    }
  }
  return entries;
}

Result<ByteBuffer, TextError> read_bundle_entry(const ZipReader& archive,
                                                            std::string_view name,
                                                            std::uint64_t limit) {
  auto index = archive.locate(name);
  if (!index) {
    return text_error(fmt::format("Bundle entry '{}' missing: {}", quote_safe_text(name), index.error().text));
  }
  auto info = archive.entry(*index);
  if (!info) return std::unexpected(info.error());
  // Checked before the buffer is allocated, so an oversized declaration costs no memory. A failed
  // allocation below is reported with the same message.
  if (info->size > limit) {
    return text_error(fmt::format("Bundle entry '{}' exceeds safe size limit.", quote_safe_text(name)));
  }
  ByteBuffer bytes;
  if (!try_resize(bytes, info->size)) {
    return text_error(fmt::format("Bundle entry '{}' exceeds safe size limit.", quote_safe_text(name)));
  }
  auto stream = archive.open_entry(*index);
  if (!stream) return std::unexpected(stream.error());
  std::uint64_t got = 0;
  // A read may return fewer bytes than asked, so this repeats until the buffer is full or the
  // stream ends early.
  while (got < bytes.size()) {
    auto n = stream->read(std::span(bytes).subspan(static_cast<std::size_t>(got)));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  // One byte past the declared size shows an entry that expands further.
  if (got == bytes.size()) {
    std::array<std::byte, 1> extra{};
    auto n = stream->read(extra);
    if (!n) return std::unexpected(n.error());
    got += *n;
  }
  // For a declared size of 100, a stream of 99 bytes leaves `got` at 99 and a longer one leaves it
  // at 101; both fail here.
  if (got != info->size) {
    return text_error(fmt::format("Bundle entry '{}' expanded size mismatch.", quote_safe_text(name)));
  }
  return bytes;
}

Result<void, TextError> verify_bundle_asset(const ZipReader& archive, const BundleAsset& asset) {
  auto index = archive.locate(asset.entry);
  if (!index) {
    return text_error(
        fmt::format("Bundle asset '{}' missing: {}", quote_safe_text(asset.entry), index.error().text));
  }
  auto info = archive.entry(*index);
  if (!info) return std::unexpected(info.error());
  if (info->size != asset.size_bytes) {
    return text_error(fmt::format("Bundle asset '{}' size mismatch.", quote_safe_text(asset.entry)));
  }
  auto stream = archive.open_entry(*index);
  if (!stream) return std::unexpected(stream.error());
  Sha256 hash;
  std::vector<std::byte> block(64 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    auto n = stream->read(block);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    total += *n;
    // Stops an entry that expands further than declared at the block that crosses the size, before
    // that block is hashed.
    if (total > asset.size_bytes) {
      return text_error(fmt::format("Bundle asset '{}' exceeded declared size.", quote_safe_text(asset.entry)));
    }
    hash.update(std::span(block.data(), *n));
  }
  // The size is compared first, so the digest is finished only for a stream of the right length.
  if (total != asset.size_bytes || !digests_equal(hash.finish_hex(), asset.sha256)) {
    return text_error(fmt::format("Bundle asset '{}' failed SHA-256 verification.", quote_safe_text(asset.entry)));
  }
  return {};
}

Result<ByteBuffer, TextError> read_verified_bundle_asset(
    const std::filesystem::path& bundle_path, const BundleAsset& asset) {
  auto archive = open_bundle_archive(bundle_path);
  if (!archive) return std::unexpected(archive.error());
  // The declared size serves as an upper limit here, so a smaller entry is still read; the digest
  // check then refuses it if its content differs.
  auto bytes = read_bundle_entry(*archive, asset.entry, asset.size_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  if (!digests_equal(sha256_hex(*bytes), asset.sha256)) {
    return text_error(fmt::format("Bundle asset '{}' failed SHA-256 verification.", quote_safe_text(asset.entry)));
  }
  return bytes;
}

}  // namespace mln::infra
