/*
 * Keeps the recent-files list in order and derives the label shown for a path.
 */
#include "app/state/recent_files.hpp"

#include <algorithm>

#include "core/base/utf8_text.hpp"

namespace mln::app {

bool remember_recent_path(std::vector<std::string>& recent, const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!is_valid_utf8(text)) return false;
  // Removing the old entry first avoids a duplicate: opening c in [a, b, c] gives [c, a, b].
  std::erase(recent, text);
  recent.insert(recent.begin(), text);
  if (recent.size() > kRecentFileLimit) recent.resize(kRecentFileLimit);
  return true;
}

std::string_view recent_file_label(std::string_view path) noexcept {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace mln::app
