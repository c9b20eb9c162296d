#pragma once
// Small TrueType fonts built byte by byte for font reader and subsetter
// tests: simple one-contour glyphs or composites, a format 12 Unicode cmap,
// and the metric and naming tables, each field settable to hostile values.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mln::test {

struct TtGlyph {
  std::vector<std::pair<std::int16_t, std::int16_t>> points{};  // one closed contour; empty: no outline
  std::vector<std::uint16_t> components{};                    // a composite when not empty
  std::uint16_t advance = 1000;
  std::int16_t lsb = 0;
};

struct TtFontSpec {
  std::uint16_t units_per_em = 1000;
  std::vector<TtGlyph> glyphs{TtGlyph{}};  // glyph 0 first
  std::map<char32_t, std::uint16_t> cmap{};
  std::optional<std::string> postscript_name = "TestFont-Regular";  // nothing: no name ID 6 record
  std::optional<std::uint16_t> os2_version = 4;                     // nothing: no OS/2 table
  std::uint16_t os2_length = 96;
  std::uint16_t fs_selection = 0;
  std::int16_t hhea_ascender = 800, hhea_descender = -200;
  std::int16_t typo_ascender = 880, typo_descender = -120;
  std::uint16_t win_ascent = 900, win_descent = 300;
  std::int16_t cap_height = 700;
  std::int16_t loca_format = 1;
  std::optional<std::uint16_t> number_of_hmetrics{};  // default: one per glyph
  std::vector<std::pair<std::string, std::vector<std::byte>>> extra_tables{};  // e.g. "fpgm"
};

std::vector<std::byte> truetype_font_bytes(const TtFontSpec& spec);
// A "ttcf" collection of whole single-face files.
std::vector<std::byte> truetype_collection_bytes(const std::vector<std::vector<std::byte>>& faces);

// Offset of a table's 16-byte directory record in a single-face file, for
// tests that corrupt it; nothing when the table is absent.
std::optional<std::size_t> truetype_record_offset(std::span<const std::byte> font, std::string_view tag);
// The table's bytes, located through its record.
std::span<std::byte> truetype_table(std::span<std::byte> font, std::string_view tag);

void put_be16(std::span<std::byte> at, std::uint32_t value);
void put_be32(std::span<std::byte> at, std::uint32_t value);
std::uint32_t get_be32(std::span<const std::byte> at);

}  // namespace mln::test
