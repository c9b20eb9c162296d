#pragma once
// Opening a file with the desktop's default application, or revealing it
// selected in the file manager, without blocking the UI thread on another
// program. Programs are started with posix_spawnp and exact argument
// vectors (never a shell) and always reaped; paths must be absolute, so none
// can read as an option.
//
// Threads: "desktop-path-opener" starts xdg-open and reaps it;
// "desktop-path-reveal" asks the file manager over gdbus and falls back to
// opening the folder. Both are detached and end on their own.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace mln::update {

enum class DesktopMode : unsigned char { Open, Reveal };

// "open", "reveal"
std::string_view desktop_mode_name(DesktopMode mode) noexcept;

inline constexpr std::string_view no_parent_dir_text = "file has no parent directory";
inline constexpr std::string_view opener_exited_text = "path opener worker exited";
inline constexpr std::string_view relative_desktop_path_text = "desktop path is not absolute";

struct DesktopCommand {
  std::string program;             // found on PATH
  std::vector<std::string> args;   // after the program's name
  friend bool operator==(const DesktopCommand&, const DesktopCommand&) = default;
};

// "file://" and the path's bytes, all but [A-Za-z0-9-./_~] as %XX.
std::string file_uri_for_path(const std::filesystem::path& path);

// xdg-open with the path (Open) or its parent folder (Reveal).
Result<DesktopCommand, TextError> xdg_open_command(const std::filesystem::path& path, DesktopMode mode);

// Starts the command on the opener thread; returns once the process has
// started (or failed to). The thread then reaps it.
Result<void, TextError> run_path_opener(DesktopCommand command);

// On the calling thread: asks the file manager to show the file, and opens
// its folder instead when that fails. Nothing is reported.
void reveal_in_file_manager(const std::filesystem::path& path);

// Success means only that the work was started.
Result<void, TextError> open_or_reveal_path(const std::filesystem::path& path, DesktopMode mode);

}  // namespace mln::update
