#pragma once
// The CJK fallback font: searched in resource folders beside the running
// program or module, then in the system's font folders; read, decoded
// (brotli) and checked once per process.
//
// A candidate is accepted only when it is a regular file that, with every
// folder from it up to the searched ancestor, is owned by root or the user
// and writable by no one else: a font planted in a shared folder above the
// program is never parsed. Files and decoded fonts are limited to 64 MiB.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessel {

inline constexpr std::uint64_t max_font_bytes = 64ull << 20;

struct FontSearch {
  std::vector<std::filesystem::path> roots;         // each root and up to 5 of its ancestors
  std::vector<std::filesystem::path> system_files;  // tried after every root
};

// The process's search: the module's folder, the executable's folder (when
// different), and the two system collections.
FontSearch default_font_search();

struct FoundFont {
  std::vector<std::uint8_t> bytes;
  std::filesystem::path path;
};

// The first accepted candidate, or none.
std::optional<FoundFont> load_cjk_font(const FontSearch& search);

// Reads (and for a ".br" name decodes) one file; `trusted_top` is the
// highest folder whose ownership and mode are checked.
std::optional<std::vector<std::uint8_t>> read_font_file(const std::filesystem::path& path,
                                                        const std::filesystem::path& trusted_top);

bool looks_like_font(std::span<const std::uint8_t> bytes) noexcept;
std::optional<std::filesystem::path> module_directory();

// The process's CJK font, empty when none was found; loaded on first call.
std::span<const std::uint8_t> cjk_font_bytes();

}  // namespace tessel
