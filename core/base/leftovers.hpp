#pragma once
// Temporary files that a killed process left beside their targets.
//
// Every writer holds an exclusive flock on its temporary file for as long as
// it exists under its temporary name (hold_temporary). A file whose name
// follows an owner's pattern and that no open file holds was therefore left by
// a process that died mid-write; the owner's next save to that folder removes
// it (remove_leftovers). Names of other patterns are never touched.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace mln {

// prefix + `random_length` ASCII letters or digits + suffix, nothing else.
struct TemporaryPattern {
  std::string_view prefix;
  std::string_view suffix;
  std::size_t random_length = 6;

  bool matches(std::string_view name) const noexcept;
};

// Takes the writer's hold on a temporary file just created at `path`. False
// when a sweep removed the name before the hold was taken: the caller closes
// the file and creates another. A filesystem without flock gives true (a
// sweep there cannot take the lock either, so it removes nothing).
bool hold_temporary(int fd, const std::filesystem::path& path) noexcept;

using LeftoverName = std::function<bool(std::string_view name)>;

// Removes the regular files of `dir` whose names `is_ours` accepts and that
// no live process holds. Returns how many were removed; a folder that cannot
// be read and files that cannot be opened are skipped.
std::size_t remove_leftovers(const std::filesystem::path& dir, const LeftoverName& is_ours) noexcept;

inline std::size_t remove_leftovers(const std::filesystem::path& dir, const TemporaryPattern& pattern) noexcept {
  return remove_leftovers(dir, [pattern](std::string_view name) { return pattern.matches(name); });
}

}  // namespace mln
