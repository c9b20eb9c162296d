#pragma once
// The table directory of one face of a TrueType/OpenType file or collection,
// checked before any table is used, and our TrueType subsetter: a standalone
// font program of chosen glyphs under new, dense ids.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace mln::engrave {

// True for data that starts with the collection tag "ttcf" and is at least
// 12 bytes long.
bool is_font_collection(std::span<const std::byte> file) noexcept;

// Faces in the file: the collection header's count, bounded by how many
// offsets the file can hold; 1 for a single face.
std::uint32_t font_face_count(std::span<const std::byte> file) noexcept;

// Reads bytes at an offset of a font file, whole or false.
using FontBytesAt = std::function<bool(std::uint64_t offset, std::span<std::byte> out)>;

// font_face_count for a file read through `read`.
std::uint32_t font_face_count(std::uint64_t file_size, const FontBytesAt& read);

struct SfntTableRecord {
  std::uint32_t tag = 0;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// The checked table records of one face, read through `read`: the same
// checks and texts as SfntFace::open without the tables' own bytes.
Result<std::vector<SfntTableRecord>, TextError> read_sfnt_directory(std::uint64_t file_size, std::uint32_t face_index,
                                                                   const FontBytesAt& read);
// Both glyf and loca are listed.
bool lists_truetype_outlines(std::span<const SfntTableRecord> tables) noexcept;

class SfntFace {
 public:
  // Every table record lies inside the file, or this fails with a text such
  // as "table 'loca' runs past the end of the file".
  static Result<SfntFace, TextError> open(std::span<const std::byte> file, std::uint32_t face_index);

  std::optional<std::span<const std::byte>> table(std::string_view tag) const;
  bool has_truetype_outlines() const { return table("glyf") && table("loca"); }

 private:
  struct Table {
    std::uint32_t tag;
    std::span<const std::byte> bytes;
  };
  std::vector<Table> tables_;
};

// `glyphs` lists the old glyph ids in new-id order, glyph 0 first. Composite
// glyphs pull in their components, which take the next ids in first-met
// order; `glyphs` is extended with them. The result holds head, hhea, maxp,
// OS/2, name, a format 3 post, hmtx, loca, glyf and cvt, fpgm, prep when
// present; no cmap.
Result<std::vector<std::byte>, TextError> subset_truetype(const SfntFace& face, std::vector<std::uint16_t>& glyphs);

}  // namespace mln::engrave
