#pragma once
// Installing an update on Linux: the running AppImage is replaced in place
// by the downloaded, verified one, in one rename. The program never runs the
// new file; the user quits and starts it again.
//
// The identity of the AppImage is taken once at start-up; an AppImage that
// changed since (another instance's update, a manual copy) is refused.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/file_descriptor.hpp"
#include "core/base/result.hpp"
#include "kit/update/release_feed.hpp"

namespace mln::update {

struct AppImageIdentity {
  std::string path;  // $APPIMAGE, absolute
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;

  // The five numbers; the path is not compared.
  bool same_file(const AppImageIdentity& other) const noexcept;
};

inline constexpr std::string_view saved_installer_failed_text = "The saved installer failed verification.";
inline constexpr std::string_view not_from_appimage_text = "Run the installed AppImage to update it in place.";
inline constexpr std::string_view not_regular_appimage_text = "The AppImage is not a regular file.";
inline constexpr std::string_view not_supported_appimage_text = "The file is not a supported AppImage.";
inline constexpr std::string_view appimage_locked_text = "Another instance is replacing the AppImage.";
inline constexpr std::string_view appimage_changed_text =
    "The installed AppImage changed after startup. Reopen it and check for updates.";
inline constexpr std::string_view invalid_appimage_location_text = "Invalid AppImage location";
inline constexpr std::string_view staged_appimage_failed_text = "The staged AppImage failed verification.";

// From $APPIMAGE and $APPDIR, when this program runs from an AppImage.
std::optional<AppImageIdentity> detect_appimage();
// The same for a given executable path (what /proc/self/exe names).
std::optional<AppImageIdentity> detect_appimage_for(const std::filesystem::path& executable);

// Opens a regular file, never through a symbolic link, that carries the
// type-2 AppImage signature; positioned at its start.
Result<FileDescriptor, TextError> open_appimage_file(const std::filesystem::path& path);

// Blocking; runs on the install worker.
Result<void, TextError> install_staged_update(const std::optional<AppImageIdentity>& identity,
                                              const std::filesystem::path& staged, const Download& record);

Result<void, TextError> replace_appimage(const AppImageIdentity& identity,
                                         const std::filesystem::path& staged, const Download& record);

}  // namespace mln::update
