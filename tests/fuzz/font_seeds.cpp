// Writes the seed fonts of the font fuzzer into a folder: simple and
// composite glyphs, both loca formats, a collection, a non-BMP character.
//   font_seeds <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/truetype_bytes.hpp"

using namespace mln::test;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  std::filesystem::create_directories(dir);
  TtFontSpec simple;
  // Glyph 0 is empty, 1 a triangle and 2 a square; 3 has no points of its own and refers to 1 and
  // 2.
  simple.glyphs = {TtGlyph{}, TtGlyph{{{0, 0}, {400, 0}, {200, 600}}, {}, 500, 0},
                   TtGlyph{{{0, 0}, {300, 0}, {300, 300}, {0, 300}}, {}, 600, 10}, TtGlyph{{}, {1, 2}, 900, 0}};
  // U+20000 lies above 0xFFFF, and shares glyph 2 with 'b', so two characters lead to one glyph.
  simple.cmap = {{U'a', 1}, {U'b', 2}, {U'\uAC00', 3}, {U'\U00020000', 2}};
  TtFontSpec short_loca = simple;
  short_loca.loca_format = 0;
  // With two full metrics for four glyphs, hmtx readers reuse the last advance width for glyphs 2
  // and 3.
  short_loca.number_of_hmetrics = 2;
  short_loca.os2_version = 1;
  // An OS/2 table of version 1 is 86 bytes long, so this changes together with os2_version.
  short_loca.os2_length = 86;
  const auto write = [&](const std::string& name, const std::vector<std::byte>& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
  };
  write("simple.ttf", truetype_font_bytes(simple));
  write("short-loca.ttf", truetype_font_bytes(short_loca));
  write("collection.ttc", truetype_collection_bytes({truetype_font_bytes(simple), truetype_font_bytes(short_loca)}));
  return 0;
}
