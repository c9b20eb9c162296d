#pragma once
// Whole-file reads and writes for tests. The byte forms throw on failure; the
// text forms read a missing file as "" (tests compare with what should be
// there) and create the parent folders on writing.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mln::test {

std::vector<std::byte> read_file_bytes(const std::filesystem::path& path);
void write_file_bytes(const std::filesystem::path& path, std::span<const std::byte> bytes);

std::string read_file_text(const std::filesystem::path& path);
void write_file_text(const std::filesystem::path& path, std::string_view text);

}  // namespace mln::test
