#pragma once
// Saving a project as one bundle file (`.mlnproj`): manifest, project
// document, source recording and stems in a zip archive.
//
// Every asset is digested when the manifest is built and again while it is
// copied into the archive; a mismatch fails the save. The archive is written
// into an exclusive 0600 temporary file in the target's folder, synced and
// renamed over the target, so an existing bundle is either untouched or
// replaced whole. Audio held only in memory is staged as WAV files next to
// the target, and those are always removed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/base/publish.hpp"
#include "core/base/result.hpp"
#include "core/pcm/audio_buffer.hpp"
#include "core/pcm/shared_audio.hpp"
#include "engine/domain/project_document.hpp"
#include "engine/infra/bundle_manifest.hpp"

namespace mln::infra {

// Where the source asset lies inside an earlier bundle.
struct BundleSourceRef {
  std::filesystem::path bundle_path;
  std::string entry;
  std::string original_name;
  std::string sha256;
  std::uint64_t size_bytes = 0;

  friend bool operator==(const BundleSourceRef&, const BundleSourceRef&) = default;
};

// The recording on disk, copied byte for byte.
struct SourceFile {
  std::filesystem::path path;
};

// The source asset of an earlier bundle (possibly the target itself),
// copied entry to entry.
struct FromBundle {
  BundleSourceRef ref;
};

// Audio held in memory, staged as a WAV file.
struct Rendered {
  pcm::SharedAudio audio;
  std::string name;
};

using BundleSource = std::variant<SourceFile, FromBundle, Rendered>;

// Audio is shared with the session it comes from, never copied.
struct BundleContent {
  std::optional<pcm::SharedAudio> bass;
  std::optional<pcm::SharedAudio> accompaniment;
  std::optional<BundleSource> source;
};

// A bundle on disk with its checked manifest.
struct BundleFile {
  std::filesystem::path path;
  BundleManifest manifest;

  friend bool operator==(const BundleFile&, const BundleFile&) = default;
};

struct BundleSaveOptions {
  // Every file created, written, synced, renamed or removed in the target's
  // folder goes through here; null means the real filesystem.
  FileSystem* file_system = nullptr;
};

Result<BundleFile, TextError> save_project_bundle(const std::filesystem::path& target,
                                                  const domain::MarrowlineProjectDocument& document,
                                                  BundleContent content,
                                                  const BundleSaveOptions& options = {});

// The same, giving only the final path.
Result<std::filesystem::path, TextError> save_project_bundle_path(
    const std::filesystem::path& target, const domain::MarrowlineProjectDocument& document,
    BundleContent content, const BundleSaveOptions& options = {});

std::optional<BundleSourceRef> clone_bundle_source_info(const BundleFile& bundle);

// The path with the extension `mlnproj` (kept in any letter case).
std::filesystem::path ensure_bundle_extension(const std::filesystem::path& path);

// The last component as UTF-8 text, checked by validate_original_name.
Result<std::string, TextError> source_file_name(const std::filesystem::path& path);

// "Source audio size exceeds bundle limits." when the size is 0 or above 1 GiB.
Result<BundleAsset, TextError> build_source_asset(std::string_view original_name,
                                                  std::uint64_t size, std::string digest);

// A fresh version-4 UUID, lower-case and hyphenated.
std::string random_uuid_v4();

}  // namespace mln::infra
