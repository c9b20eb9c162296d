#pragma once
// The recent-files list: newest first, at most ten paths, no duplicates.
// The list is stored as text in the settings file, so only paths that are
// valid UTF-8 are kept: a lossy copy would never reopen, and raw bytes would
// make the whole settings file unreadable.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mln::app {

inline constexpr std::size_t kRecentFileLimit = 10;

// Moves or inserts the path at the front and keeps the first ten. False,
// with the list unchanged, when the path is not valid UTF-8.
bool remember_recent_path(std::vector<std::string>& recent, const std::filesystem::path& path);

// How a recent file is labelled: the text after the last slash or
// backslash (the stored path may come from another system), the whole path
// without either.
std::string_view recent_file_label(std::string_view path) noexcept;

}  // namespace mln::app
