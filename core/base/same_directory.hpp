#pragma once
// Directory names compared component by component, so "a//b/./c/" and
// "a/b/c" name one directory (no filesystem access, links not followed).
//
//   same_directory       whether two names give the same components
//   push_unique_directory  appends a name not already in a search list

#include <filesystem>
#include <vector>

namespace mln {

bool same_directory(const std::filesystem::path& a, const std::filesystem::path& b);

void push_unique_directory(std::vector<std::filesystem::path>& list, std::filesystem::path path);

}  // namespace mln
