#pragma once
// Reading a bundle archive under its limits: the central-directory screen
// that runs before any entry is expanded, bounded entry reads and streamed
// digest checks of assets.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/fallible_reserve.hpp"
#include "core/base/result.hpp"
#include "engine/infra/bundle_manifest.hpp"
#include "engine/infra/zip_archive.hpp"

namespace mln::infra {

inline constexpr std::uint64_t kBundleEntryCountLimit = 8;

// Entry names to expanded sizes, after the screen: at most 8 entries, no
// directories, no unsafe or repeated names, sizes within 1 GiB each and
// 3 GiB together, as the central directory declares them.
Result<std::map<std::string, std::uint64_t>, TextError> scan_bundle_archive(const ZipReader& archive);

// The whole entry, expanded, refused above `limit` bytes; never reads more
// than limit + 1 bytes. One allocation of the declared size, filled by the
// archive reader.
Result<ByteBuffer, TextError> read_bundle_entry(const ZipReader& archive,
                                                            std::string_view name,
                                                            std::uint64_t limit);

// Streams the asset's entry through SHA-256 in 64 KiB blocks.
Result<void, TextError> verify_bundle_asset(const ZipReader& archive, const BundleAsset& asset);

// Opens the bundle and reads the asset whole (bounded by its declared size),
// checking its digest.
Result<ByteBuffer, TextError> read_verified_bundle_asset(
    const std::filesystem::path& bundle_path, const BundleAsset& asset);

}  // namespace mln::infra
