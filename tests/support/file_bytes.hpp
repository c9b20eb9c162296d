#pragma once
// Whole-file reads and writes for tests; they throw on failure.

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

namespace mln::test {

std::vector<std::byte> read_file_bytes(const std::filesystem::path& path);
void write_file_bytes(const std::filesystem::path& path, std::span<const std::byte> bytes);

}  // namespace mln::test
