#pragma once
// Byte builder for small zip archives in tests: stored entries written by
// hand, so a test can declare sizes it never writes, repeat names, or add
// directory entries that no well-behaved writer would produce.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mln::test {

struct ZipTestEntry {
  std::string name;
  std::string content;
  // Uncompressed size to declare in place of content.size(); the bytes
  // written stay `content`.
  std::optional<std::uint64_t> declared_size = std::nullopt;
};

// A complete archive (local headers, data, central directory, end record).
// Declared sizes of 4 GiB or more get ZIP64 extra fields.
std::string build_zip(const std::vector<ZipTestEntry>& entries);

// Writes `bytes` to `path`, replacing it.
void write_bytes_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_bytes_file(const std::filesystem::path& path);

}  // namespace mln::test
