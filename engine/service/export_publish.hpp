#pragma once
// The two pieces every export shares: the extension a kind's file gets, and
// publishing a finished byte image so that nothing half written ever appears
// at the user's path.
//
//   path_with_export_extension   "song" + "mid" -> "song.mid"; "song.MID" stays
//   publish_export_file          folder and target checks, then an atomic publish
//
// Thread: any (the worker calls them, one export at a time).

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/base/publish.hpp"
#include "core/base/result.hpp"

namespace mln::service {

inline constexpr std::string_view kExportTempPrefix = ".marrowline-export-";
inline constexpr std::string_view kExportTempSuffix = ".tmp";

// The path unchanged when its extension already is `wanted` (ASCII case
// ignored; "midi" counts as "mid"); else its extension replaced by `wanted`,
// or ".{wanted}" appended when it has none. A dot-name such as ".mid" has no
// extension. A path without a file name is returned unchanged, so that
// publishing refuses it instead of writing a hidden file inside it.
std::filesystem::path path_with_export_extension(const std::filesystem::path& path, std::string_view wanted);

// Fails with "Export folder '{}' does not exist." or "Export path must name a
// regular file." before anything is created; then publishes through
// ".marrowline-export-XXXXXX.tmp" beside the target. Creating, writing or
// syncing the temporary file fails with the system's text, the rename with
// "Cannot publish export: {}". `file_system` null: the real one.
Result<void, TextError> publish_export_file(const std::filesystem::path& target, std::span<const std::byte> bytes,
                                            FileSystem* file_system = nullptr);
Result<void, TextError> publish_export_file(const std::filesystem::path& target, std::string_view text,
                                            FileSystem* file_system = nullptr);

// The text a path is shown with in messages (ill-formed UTF-8 replaced).
std::string export_path_text(const std::filesystem::path& path);

}  // namespace mln::service
