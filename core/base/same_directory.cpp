/*
 * Compares directory names as text, part by part, to keep repeats out of a search list.
 */
#include "core/base/same_directory.hpp"

#include <algorithm>
#include <utility>

namespace mln {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> components(const fs::path& path) {
  std::vector<fs::path> out;
  for (const fs::path& part : path) {
    // A trailing slash yields an empty part. A leading "." stays, so "./a" and "a" differ, and
    // ".." is not resolved.
    if (part.empty() || (part == "." && !out.empty())) continue;
    out.push_back(part);
  }
  return out;
}

}  // namespace

bool same_directory(const fs::path& a, const fs::path& b) {
  return a.native() == b.native() || components(a) == components(b);
}

void push_unique_directory(std::vector<fs::path>& list, fs::path path) {
  const bool listed = std::any_of(list.begin(), list.end(), [&](const fs::path& p) { return same_directory(p, path); });
  if (!listed) list.push_back(std::move(path));
}

}  // namespace mln
