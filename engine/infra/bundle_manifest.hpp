#pragma once
// The manifest of a project bundle (`manifest.json`): what the bundle holds,
// with the size and SHA-256 digest of every packed file, and the rules a
// manifest must pass before saving writes it or opening trusts the archive.
//
//   BundleAsset, BundleManifest     the records, fields in written order
//   render_manifest_json            pretty JSON in the written order
//   parse_bundle_manifest           object or positional array, duplicates refused
//   validate_*                      the checks, each failure one fixed text
//   source_asset_extension, media_type_for_extension
//   bundle_file_sha256_hex          a file's digest, for bundle inputs only

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/result.hpp"

namespace mln::infra {

inline constexpr std::uint64_t kBundleProjectSizeLimit = 16777216;    // 16 MiB
inline constexpr std::uint64_t kBundleAssetSizeLimit = 1073741824;    // 1 GiB
inline constexpr std::uint64_t kBundleTotalSizeLimit = 3221225472;    // 3 GiB

inline constexpr std::string_view kManifestEntry = "manifest.json";
inline constexpr std::string_view kProjectEntry = "project.json";
inline constexpr std::string_view kBassStemEntry = "assets/stems/bass.wav";
inline constexpr std::string_view kAccompanimentStemEntry = "assets/stems/accompaniment.wav";

struct BundleAsset {
  std::string entry;
  std::string original_name;
  std::string media_type;
  std::uint64_t size_bytes = 0;
  std::string sha256;

  friend bool operator==(const BundleAsset&, const BundleAsset&) = default;
};

struct BundleManifest {
  std::uint32_t bundle_version = 1;
  std::string product = "marrowline";
  std::uint32_t project_schema_version = 2;
  std::string project_entry = std::string(kProjectEntry);
  std::uint64_t project_size_bytes = 0;
  std::string project_sha256;
  std::optional<BundleAsset> source;
  // Keyed by stem name, ascending byte order: written and checked in it.
  std::map<std::string, BundleAsset> stems;

  friend bool operator==(const BundleManifest&, const BundleManifest&) = default;
};

// The manifest as pretty JSON (two-space indent, no final newline). Without
// a source the key is left out; no stems give `{}`.
Result<std::string, TextError> render_manifest_json(const BundleManifest& manifest);

// Reads a manifest from its bytes: one JSON value, keys in any order, unknown
// keys ignored, a repeated key refused ("duplicate field `{}`").
Result<BundleManifest, TextError> parse_bundle_manifest(std::string_view bytes);

Result<void, TextError> validate_bundle_manifest(const BundleManifest& manifest);
Result<void, TextError> validate_bundle_asset(const BundleAsset& asset, bool is_source);
Result<void, TextError> validate_digest_text(std::string_view text);
Result<std::string, TextError> validate_original_name(std::string_view name);

// The lowered extension of an original file name when it is 1 to 12 ASCII
// letters and digits; none otherwise.
std::optional<std::string> source_asset_extension(std::string_view original_name);

// Exact byte lookup: callers pass the lowered extension.
std::string_view media_type_for_extension(const std::optional<std::string>& extension);

// Entry of the source asset for an original name: "assets/source.{ext}" or
// "assets/source.bin".
std::string source_asset_entry(std::string_view original_name);

// The digest of a file's content. The file must be a regular one (a FIFO or
// a device fails at once instead of blocking), and at most `max_bytes` are
// read. Failures are the operating system's texts.
Result<std::string, TextError> bundle_file_sha256_hex(const std::filesystem::path& path,
                                                      std::uint64_t max_bytes);

}  // namespace mln::infra
