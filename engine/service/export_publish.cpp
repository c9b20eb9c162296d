/*
 * Works out the path an export is written under and puts a finished byte image there. The
 * extension step only computes a path and touches no file. The publish step checks the folder and
 * the target, hands the bytes to publish_file, and turns the failed step into one text error.
 */
#include "engine/service/export_publish.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/base/ascii_lower.hpp"
#include "core/base/utf8_text.hpp"

namespace mln::service {

std::string export_path_text(const std::filesystem::path& path) { return path_text(path); }

std::filesystem::path path_with_export_extension(const std::filesystem::path& path, std::string_view wanted) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return path;
  const std::string dotted = name.extension().native();  // "" for "song" and ".mid"
  // The extension starts with its dot, so substr(1) is in range. "song." yields an empty
  // extension, matches nothing and becomes "song.mid"; ill-formed UTF-8 is never compared, only
  // replaced.
  if (!dotted.empty() && is_valid_utf8(dotted)) {
    const std::string_view extension = std::string_view(dotted).substr(1);
    if (ascii_iequals(extension, wanted) || (wanted == "mid" && ascii_iequals(extension, "midi"))) return path;
  }
  std::filesystem::path out = path;
  // Only the part after the last dot is replaced: "my.song" with "mid" becomes "my.mid".
  out.replace_extension(fmt::format(".{}", wanted));
  return out;
}

Result<void, TextError> publish_export_file(const std::filesystem::path& target, std::span<const std::byte> bytes,
                                            FileSystem* file_system) {
  std::filesystem::path folder = target.parent_path();
  // A bare "song.mid" has an empty parent, which would fail the directory check although it means
  // the current folder.
  if (folder.empty()) folder = ".";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    return text_error(fmt::format("Export folder '{}' does not exist.", export_path_text(folder)));
  }
  // A target whose status cannot be read is left to the rename to judge.
  const auto status = std::filesystem::status(target, error);
  // status follows links, so a link to a regular file passes, as does a target that does not exist
  // yet.
  if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    return text_error("Export path must name a regular file.");
  }

  const auto published = publish_file(
      target, bytes,
      {.file_system = file_system, .temp_prefix = kExportTempPrefix, .temp_suffix = kExportTempSuffix});
  if (published) return {};
  const PublishError& failure = published.error();
  if (failure.step == PublishStep::Rename) {
    return text_error(fmt::format("Cannot publish export: {}", failure.code.message()));
  }
  // A link that leads nowhere says which file and what failed, as a save does.
  if (failure.step == PublishStep::FollowLink) return text_error(failure.message());
  // The system's message stands in when the failure carries no detail.
  return text_error(failure.detail.empty() ? failure.code.message() : failure.detail);
}

Result<void, TextError> publish_export_file(const std::filesystem::path& target, std::string_view text,
                                            FileSystem* file_system) {
  return publish_export_file(target, std::as_bytes(std::span(text.data(), text.size())), file_system);
}

}  // namespace mln::service
