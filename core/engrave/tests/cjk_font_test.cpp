/*
 * Builds small TrueType fonts in memory, turns them into embedded PDF fonts and checks the result
 * from several sides: the maps and names reported, the PDF text written from them, and the font
 * program as FreeType or a walk over its directory sees it. Later groups damage fonts one fault at
 * a time, then lay files and links in temporary folders to check which candidates are found, in
 * what order, and how much is read. Advances and PostScript names serve as markers: a width or
 * name in a result tells which glyph or file it came from.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "core/base/log.hpp"
#include "core/engrave/cjk_font.hpp"
#include "core/engrave/truetype_subset.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/truetype_bytes.hpp"

namespace mln::engrave {
namespace {

namespace fs = std::filesystem;
using test::TtFontSpec;
using test::TtGlyph;

// Four points per square keep point counts traceable: a composite of two squares has eight. The
// empty second list means that the glyph has no components.
TtGlyph square(std::uint16_t advance, std::int16_t size = 500) {
  return TtGlyph{{{0, 0}, {size, 0}, {size, size}, {0, size}}, {}, advance, 0};
}

// Glyphs 0..n-1, each a square, character 'a' + i - 1 on glyph i.
TtFontSpec squares(std::size_t n) {
  TtFontSpec spec;
  spec.glyphs.clear();
  // Advance 500 + i marks each glyph with its old id, so 505 among a subset's widths means old
  // glyph 5.
  for (std::size_t i = 0; i < n; ++i) spec.glyphs.push_back(square(static_cast<std::uint16_t>(500 + i)));
  // Starts at 1 because glyph 0 stands for a missing character and gets no mapping. squares(4)
  // maps 'a', 'b' and 'c' to 1, 2 and 3.
  for (std::size_t i = 1; i < n; ++i) spec.cmap[static_cast<char32_t>('a' + i - 1)] = static_cast<std::uint16_t>(i);
  return spec;
}

std::string pdf_text(const PdfValue& v) {
  std::string out;
  write_pdf_value(out, v);
  return out;
}

// Face 0 fits a single-face file; a test that wants another face of a collection passes its index.
std::optional<EmbeddedCjkFont> embed(const std::vector<std::byte>& file, const CjkCharacterSet& chars, std::uint32_t face = 0) {
  return build_embedded_cjk_font(file, face, chars);
}

// Opens a font program with FreeType for the checks a reader would make.
class FreeTypeFace {
 public:
  // FreeType reads from the caller's bytes without copying them, so they must outlive this object.
  // When opening fails, get() gives null, which a test has to rule out before it calls advance()
  // or points().
  explicit FreeTypeFace(std::span<const std::byte> bytes, long index = 0) {
    FT_Init_FreeType(&library_);
    if (FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()),
                           index, &face_) != 0) {
      face_ = nullptr;
    }
  }
  ~FreeTypeFace() {
    // The face belongs to the library, so it has to go first.
    if (face_) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FT_Face get() const { return face_; }
  long advance(unsigned glyph) const {
    FT_Fixed a = 0;
    // Without scaling the advance comes back in font units and compares directly with the advance
    // given in a TtFontSpec.
    FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &a);
    return a;
  }
  // The glyph's outline points with components resolved.
  std::vector<std::pair<long, long>> points(unsigned glyph) const {
    std::vector<std::pair<long, long>> out;
    // A glyph that won't load gives an empty list, so a test that compares two lists should check
    // the size as well.
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return out;
    const FT_Outline& o = face_->glyph->outline;
    for (int i = 0; i < o.n_points; ++i) out.emplace_back(o.points[i].x, o.points[i].y);
    return out;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

TEST(CjkFontSubset, NewIdsWidthsAndToUnicode) {
  TtFontSpec spec = squares(4);
  // Two characters on one old glyph yield one new glyph: two widths, for glyphs 0 and 1, and a
  // single bfchar entry, which goes to the lower character, U+0061.
  spec.cmap[U'b'] = 1;  // 'a' and 'b' share glyph 1
  const auto shared = embed(test::truetype_font_bytes(spec), {U'a', U'b'});
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->char_map.at(U'a').glyph, 1);
  EXPECT_EQ(shared->char_map.at(U'b').glyph, 1);
  EXPECT_EQ(pdf_text(cjk_width_array(*shared)), "[0 [500 501]]");
  const std::string cmap = cjk_to_unicode_cmap(*shared);
  EXPECT_NE(cmap.find("1 beginbfchar\n<0001> <0061>\nendbfchar\n"), std::string::npos) << cmap;

  // Characters in ascending order take ids 1, 2, 3 whatever their glyphs.
  TtFontSpec three = squares(6);
  // Old ids 5, 2, 4 become 1, 2, 3, so the widths read 505, 502, 504 after glyph 0's 500.
  // Numbering by old id would give 502, 504, 505 instead.
  three.cmap = {{U'x', 5}, {U'y', 2}, {U'z', 4}};
  const auto font = embed(test::truetype_font_bytes(three), {U'z', U'x', U'y'});
  ASSERT_TRUE(font);
  EXPECT_EQ(font->char_map.at(U'x').glyph, 1);
  EXPECT_EQ(font->char_map.at(U'y').glyph, 2);
  EXPECT_EQ(font->char_map.at(U'z').glyph, 3);
  EXPECT_EQ(pdf_text(cjk_width_array(*font)), "[0 [500 505 502 504]]");
  FreeTypeFace subset(font->font_program);
  ASSERT_NE(subset.get(), nullptr);
  // Glyph 0 and the three mapped glyphs; the unused old glyphs 1 and 3 are gone.
  EXPECT_EQ(subset.get()->num_glyphs, 4);
  EXPECT_EQ(subset.advance(1), 505);
  EXPECT_EQ(subset.advance(3), 504);
}

TEST(CjkFontSubset, WidthRunsBlocksAndSurrogates) {
  EmbeddedCjkFont font;
  // Glyph 0 takes its width from default_width, 1.0 em or 1000, and runs on into glyphs 1 to 3.
  // The gap before 7 starts a second run with its own first id.
  font.default_width = 1.0f;
  for (const std::uint16_t g : {1, 2, 3, 7}) font.char_map[0x4E00 + g] = CjkGlyph{1.0f, g};
  EXPECT_EQ(pdf_text(cjk_width_array(font)), "[0 [1000 1000 1000 1000] 7 [1000]]");

  font.char_map.clear();
  // U+20000 doesn't fit 16 bits and is written as a UTF-16 pair: 0x20000 - 0x10000 = 0x10000,
  // whose upper ten bits, 0x40, give D840 and whose lower ten bits, 0, give DC00.
  font.char_map[0x20000] = CjkGlyph{1.0f, 5};
  EXPECT_NE(cjk_to_unicode_cmap(font).find("<0005> <D840DC00>\n"), std::string::npos);

  font.char_map.clear();
  // A bfchar block may hold at most 100 entries, so 101 mappings split into 100 and 1. The last
  // one is glyph 101, 0x65, for U+4E65.
  for (std::uint16_t g = 1; g <= 101; ++g) font.char_map[0x4E00 + g] = CjkGlyph{1.0f, g};
  const std::string cmap = cjk_to_unicode_cmap(font);
  EXPECT_NE(cmap.find("100 beginbfchar\n<0001> <4E01>\n"), std::string::npos);
  EXPECT_NE(cmap.find("endbfchar\n1 beginbfchar\n<0065> <4E65>\nendbfchar\nendcmap\n"), std::string::npos);
  EXPECT_TRUE(cmap.starts_with("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"));
  EXPECT_TRUE(cmap.ends_with("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n"));
}

// With nothing to hash, the tag BYZWAK at the end spells the offset basis in base 26, lowest digit
// first: 1, 24, 25, 22, 0, 10, counted from A.
TEST(CjkFontSubset, NameAndTag) {
  // A missing name and a name with no usable character both fall back to EmbeddedCJK, which with
  // its plus sign makes 12 characters after the six-letter tag.
  for (const std::optional<std::string>& name : {std::optional<std::string>{}, std::optional<std::string>{"*"}}) {
    TtFontSpec spec = squares(3);
    spec.postscript_name = name;
    const auto font = embed(test::truetype_font_bytes(spec), {U'a'});
    ASSERT_TRUE(font);
    ASSERT_EQ(font->base_font.size(), 6u + 12u);
    EXPECT_EQ(font->base_font.substr(6), "+EmbeddedCJK");
    for (const char c : font->base_font.substr(0, 6)) EXPECT_TRUE(c >= 'A' && c <= 'Z');
  }
  TtFontSpec spec = squares(3);
  // The space, the slash and the asterisk drop out and the letters close up.
  spec.postscript_name = "Test Font/Regular*";
  const auto bytes = test::truetype_font_bytes(spec);
  const auto one = embed(bytes, {U'a'});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->base_font.substr(6), "+TestFontRegular");
  // Equal input gives an equal tag, so output is repeatable. Another character set gives another
  // tag, which keeps two subsets of one font apart.
  EXPECT_EQ(embed(bytes, {U'a'})->base_font, one->base_font);
  EXPECT_NE(embed(bytes, {U'a', U'b'})->base_font.substr(0, 6), one->base_font.substr(0, 6));
  // PDF names stop at 127 bytes: the name keeps its first 100 letters.
  spec.postscript_name = "Long" + std::string(4996, 'x');
  // 4 + 4996 letters shrink to 4 + 96; with the tag and the plus sign the name takes 107 bytes.
  const auto long_name = embed(test::truetype_font_bytes(spec), {U'a'});
  ASSERT_TRUE(long_name);
  EXPECT_EQ(long_name->base_font.substr(6), "+Long" + std::string(96, 'x'));
  // FNV-1a of nothing is the offset basis 14695981039346656037.
  EXPECT_EQ(cjk_subset_tag("", {}), "BYZWAK");
}

// Ascent comes from the typo value if flag bit 7 is set and OS/2 is version 4; otherwise from
// hhea, then typo, then win, where a zero moves on to the next. Hhea and win are 2048 or 0 and
// typo is 1024 or 0, so an ascent of 1000 or 500 narrows down the source. Cap height falls back to
// the ascent when OS/2 doesn't hold one.
TEST(CjkFontSubset, MetricsInThousandths) {
  struct Case {
    const char* what;
    std::optional<std::uint16_t> version;
    std::uint16_t length;
    std::uint16_t fs_selection;
    std::int16_t hhea_ascender;
    std::int16_t typo_ascender;
    float ascent;
    float cap_height;
  };
  // upem 2048: 1024 units are 500 thousandths.
  for (const Case c : {Case{"typo metrics flag", 4, 96, 1u << 7, 2048, 1024, 500.0f, 500.0f},
                       Case{"flag below version 4", 3, 96, 1u << 7, 2048, 1024, 1000.0f, 500.0f},
                       Case{"hhea first", 4, 96, 0, 2048, 1024, 1000.0f, 500.0f},
                       Case{"hhea 0: typo", 4, 96, 0, 0, 1024, 500.0f, 500.0f},
                       Case{"both 0: win", 4, 96, 0, 0, 0, 1000.0f, 500.0f},
                       Case{"version 1, 86 bytes: no cap height", 1, 86, 0, 2048, 1024, 1000.0f, 1000.0f},
                       Case{"no OS/2", std::nullopt, 0, 0, 2048, 1024, 1000.0f, 1000.0f}}) {
    TtFontSpec spec = squares(3);
    spec.units_per_em = 2048;
    spec.glyphs[0].advance = 1024;
    spec.glyphs[1].advance = 2048;
    // 1229 / 2048 is about 0.6001 em, which the width array rounds to 600.
    spec.glyphs[2].advance = 1229;
    spec.os2_version = c.version;
    // At 86 bytes the table ends before its cap height field, so the 1024 set below can't be read
    // from it.
    spec.os2_length = c.length;
    spec.fs_selection = c.fs_selection;
    spec.hhea_ascender = c.hhea_ascender;
    spec.typo_ascender = c.typo_ascender;
    spec.win_ascent = 2048;
    spec.cap_height = 1024;
    const auto font = embed(test::truetype_font_bytes(spec), {U'a', U'b'});
    ASSERT_TRUE(font) << c.what;
    EXPECT_FLOAT_EQ(font->ascent, c.ascent) << c.what;
    EXPECT_FLOAT_EQ(font->cap_height, c.cap_height) << c.what;
    // The default width is glyph 0's advance: 1024 / 2048.
    EXPECT_FLOAT_EQ(font->default_width, 0.5f);
    EXPECT_EQ(pdf_text(cjk_width_array(*font)), "[0 [500 1000 600]]") << c.what;
    // The bounding box is scaled like the other metrics: -250 units become about -122.07.
    EXPECT_FLOAT_EQ(font->bbox[1], -250.0f * 1000.0f / 2048.0f);
  }
}

TEST(CjkFontSubset, CompositesBringTheirComponents) {
  TtFontSpec spec = squares(4);
  spec.glyphs.push_back(TtGlyph{{}, {2, 3}, 900, 0});  // glyph 4: 'b' and 'c' drawn together
  // New ids go to the characters first, 'a' as 1 and U+AC00 as 2, and only then to components: old
  // glyphs 2 and 3 become 3 and 4.
  spec.cmap = {{U'a', 1}, {U'\uAC00', 4}};
  const auto original = test::truetype_font_bytes(spec);
  const auto font = embed(original, {U'\uAC00', U'a'});
  ASSERT_TRUE(font);
  EXPECT_EQ(font->char_map.at(U'a').glyph, 1);
  EXPECT_EQ(font->char_map.at(U'\uAC00').glyph, 2);
  EXPECT_EQ(pdf_text(cjk_width_array(*font)), "[0 [500 501 900]]") << "components carry no width entry";
  // No character selects a component by itself, so there is nothing to map its id back to.
  EXPECT_EQ(cjk_to_unicode_cmap(*font).find("<0003>"), std::string::npos);
  FreeTypeFace subset(font->font_program);
  FreeTypeFace whole(original);
  ASSERT_NE(subset.get(), nullptr);
  EXPECT_EQ(subset.get()->num_glyphs, 5) << "0, a, the composite, then its two components";
  // Equal outlines show that the component references inside the composite were rewritten. Left at
  // 2 and 3, they would name the composite itself and the first component.
  EXPECT_EQ(subset.points(2), whole.points(4));
  EXPECT_EQ(subset.points(2).size(), 8u);
  EXPECT_EQ(subset.advance(3), 502);
  EXPECT_EQ(subset.advance(4), 503);
}

// The subset must be a font program readers accept on its own: sorted
// directory, right checksums and checkSumAdjustment.
TEST(CjkFontSubset, StandaloneProgramChecksums) {
  TtFontSpec spec = squares(3);
  // fpgm has 6 bytes, so it needs two bytes of padding and puts the rounding below to use. kern is
  // not carried over, as the tag list shows.
  spec.extra_tables = {{"fpgm", std::vector<std::byte>(6, std::byte{0xB0})}, {"kern", std::vector<std::byte>(8)}};
  const auto font = embed(test::truetype_font_bytes(spec), {U'b'});
  ASSERT_TRUE(font);
  const std::span<const std::byte> p = font->font_program;
  std::vector<std::string> tags;
  std::uint32_t whole = 0;
  // The adjustment field in head is chosen so that all 32-bit words of the file add up to this
  // constant, modulo 2^32. The sum takes whole words, so the file length must be a multiple of 4.
  for (std::size_t i = 0; i < p.size(); i += 4) whole += test::get_be32(p.subspan(i));
  EXPECT_EQ(whole, 0xB1B0AFBAu);
  // The table count is big-endian at bytes 4 and 5 of the 12-byte header. Records of 16 bytes
  // follow: tag, checksum, offset, length.
  const std::size_t n = (std::to_integer<unsigned>(p[4]) << 8) | std::to_integer<unsigned>(p[5]);
  for (std::size_t i = 0; i < n; ++i) {
    const auto record = p.subspan(12 + 16 * i);
    tags.emplace_back(reinterpret_cast<const char*>(record.data()), 4);
    const std::uint32_t offset = test::get_be32(record.subspan(8));
    const std::uint32_t length = test::get_be32(record.subspan(12));
    std::uint32_t sum = 0;
    // A table's checksum covers its zero padding, so the length is rounded up to a multiple of 4:
    // 6 becomes 8.
    std::vector<std::byte> padded(p.begin() + offset, p.begin() + offset + ((length + 3) & ~3u));
    // The checksum of head is defined with the adjustment at byte 8 taken as zero, because that
    // value is only known once the rest of the file is summed.
    if (tags.back() == "head") test::put_be32(std::span(padded).subspan(8), 0);
    for (std::size_t k = 0; k < padded.size(); k += 4) sum += test::get_be32(std::span<const std::byte>(padded).subspan(k));
    EXPECT_EQ(sum, test::get_be32(record.subspan(4))) << tags.back();
  }
  // Records are sorted by byte value, so the capitals of OS/2 come before the lower-case tags.
  EXPECT_EQ(tags, (std::vector<std::string>{"OS/2", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"}));
  const auto post = SfntFace::open(p, 0)->table("post");
  ASSERT_TRUE(post);
  // Version 3.0 of post is the bare 32-byte header, without glyph names.
  EXPECT_EQ(post->size(), 32u);
  EXPECT_EQ(test::get_be32(*post), 0x00030000u);
}

}  // namespace
}  // namespace mln::engrave

namespace mln::engrave {
namespace {

// The offset counts from the table's start. Nothing recomputes the checksums afterwards, so a case
// must be caught by the changed value itself.
void set16(std::vector<std::byte>& font, std::string_view tag, std::size_t at, std::uint32_t v) {
  test::put_be16(test::truetype_table(font, tag).subspan(at), v);
}
// The field counts from the start of the 16-byte directory record: 8 is the table's offset, 12 its
// length. The record must exist, since the lookup is dereferenced at once.
void set_record(std::vector<std::byte>& font, std::string_view tag, std::size_t field, std::uint32_t v) {
  test::put_be32(std::span(font).subspan(*test::truetype_record_offset(font, tag) + field), v);
}

// Four glyphs; 'a', 'b', 'c' on glyphs 1, 2, 3.
TtFontSpec hostile_base() { return squares(4); }

// Each case damages a font of four glyphs and must fail with its own message, on opening the face
// or on subsetting. The same bytes then take the embedding path, once alone and, where the fault
// survives the move, as face 1 of a collection whose face 0 is intact.
TEST(CjkFontHostile, EachFaultHasItsErrorAndNothingCrashes) {
  struct Case {
    const char* error;
    // This edits the description before the file is built, for faults the builder can express;
    // bytes patches the finished file. Both run in every case, in that order.
    std::function<void(TtFontSpec&)> spec;
    std::function<void(std::vector<std::byte>&)> bytes;
    bool also_in_collection = true;  // the collection builder moves table offsets
  };
  // Generic, so that one no-op fits both function slots.
  const auto none = [](auto&) {};
  // How some numbers work: loca has 4-byte entries here, so byte 8 is where glyph 1 ends, and the
  // value 4 lies below its start; byte 16 is where the last glyph, 3, ends. In hmtx, 4 glyphs of 4
  // bytes need 16 bytes, more than the 10 claimed.
  const std::vector<Case> cases{
      {"the table directory is truncated", none, [](auto& f) { f.resize(12 + 16 * 3); }},
      // An empty directory: its read of no records must not reach memcpy
      // with no buffer (UBSan stops there).
      {"the font has no '", none, [](auto& f) { test::put_be16(std::span(f).subspan(4), 0); }},
      {"table 'glyf' runs past the end of the file", none,
       [](auto& f) {
         // 0xFFFFFF00 + 0x200 wraps to 0x100 in 32 bits.
         set_record(f, "glyf", 8, 0xFFFFFF00u);
         set_record(f, "glyf", 12, 0x200u);
       },
       false},
      {"loca format 2 is unknown", none, [](auto& f) { set16(f, "head", 50, 2); }},
      {"table 'loca' goes down at glyph 1", none, [](auto& f) { test::put_be32(test::truetype_table(f, "loca").subspan(8), 4); }},
      {"table 'loca' runs past the end of table 'glyf'", none,
       [](auto& f) { test::put_be32(test::truetype_table(f, "loca").subspan(16), 0x10000); }},
      {"glyph 1 names itself as a component", [](TtFontSpec& s) { s.glyphs[1] = TtGlyph{{}, {1}, 500, 0}; }, none},
      {"part of a component cycle",
       [](TtFontSpec& s) {
         // 1 names 2, 2 names 3 and 3 names 1, so following components without remembering the
         // path would never end.
         s.glyphs[1] = TtGlyph{{}, {2}, 500, 0};
         s.glyphs[2] = TtGlyph{{}, {3}, 500, 0};
         s.glyphs[3] = TtGlyph{{}, {1}, 500, 0};
       },
       none},
      {"glyph 1 names component 99 past the glyph count 4", [](TtFontSpec& s) { s.glyphs[1] = TtGlyph{{}, {2, 99}, 500, 0}; }, none},
      {"composite glyph 1 runs past its data", [](TtFontSpec& s) { s.glyphs[1] = TtGlyph{{}, {2}, 500, 0}; },
       [](auto& f) {
         // Glyph 1 claims more components than it holds.
         set16(f, "glyf", test::get_be32(test::truetype_table(f, "loca").subspan(4)) + 10, 0x0021);
       }},
      {"table 'hmtx' is shorter than its 4 glyphs", none, [](auto& f) { set_record(f, "hmtx", 12, 10); }},
      {"the font has 0 units per em", none, [](auto& f) { set16(f, "head", 18, 0); }},
      {"table 'hhea' claims 9 metrics for 4 glyphs", none, [](auto& f) { set16(f, "hhea", 34, 9); }},
  };
  for (const Case& c : cases) {
    TtFontSpec spec = hostile_base();
    c.spec(spec);
    std::vector<std::byte> font = test::truetype_font_bytes(spec);
    c.bytes(font);
    std::string error;
    // A damaged directory can already show on opening, a fault inside a table perhaps only when
    // the subset reads it, so the message is taken from whichever step fails.
    if (auto face = SfntFace::open(font, 0)) {
      std::vector<std::uint16_t> glyphs{0, 1, 2};
      auto subset = subset_truetype(*face, glyphs);
      ASSERT_FALSE(subset) << c.error;
      error = subset.error().message();
    } else {
      error = face.error().message();
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << c.error << " / " << error;

    // The record falls back to the whole single-face file, or is refused,
    // with the reason at debug level; inside a collection, always refused.
    LogCapture capture;
    const auto whole = embed(font, {U'a', U'b'});
    if (whole) {
      // In a subset 'b' would get id 2 as well, so it is the byte comparison that tells the whole
      // file from a subset.
      EXPECT_EQ(whole->font_program, font) << c.error;
      EXPECT_EQ(whole->char_map.at(U'b').glyph, 2) << "the file's own ids: " << c.error;
    }
    bool logged = false;
    for (const LogRecord& r : capture.records()) logged = logged || (r.level == LogLevel::Debug && r.message.find(c.error) != std::string::npos);
    // Only an embedded fallback needs the reason in a debug record; a refusal passes without one.
    EXPECT_TRUE(logged || !whole) << c.error;
    if (c.also_in_collection) {
      // The intact font is face 0 and the damaged one face 1. There is no fallback here, because
      // the whole file is more than the face asked for.
      const auto collection = test::truetype_collection_bytes({test::truetype_font_bytes(hostile_base()), font});
      EXPECT_FALSE(embed(collection, {U'a'}, 1)) << c.error;
    }
  }
}

TEST(CjkFontHostile, CollectionCountsAreBoundByTheFile) {
  std::vector<std::byte> file = test::truetype_collection_bytes({test::truetype_font_bytes(squares(2))});
  EXPECT_EQ(font_face_count(file), 1u);
  // The face count sits at byte 8, behind tag and version. The four billion claimed are cut to the
  // number of 4-byte offsets that fit behind the 12-byte header.
  test::put_be32(std::span(file).subspan(8), 0xFFFFFFFFu);
  EXPECT_EQ(font_face_count(file), (file.size() - 12) / 4);
  std::vector<std::byte> ten(10);
  std::memcpy(ten.data(), "ttcf", 4);
  // Ten bytes begin with the collection tag but can't hold the 12-byte header, so they count as a
  // single face, which then fails to open.
  EXPECT_FALSE(is_font_collection(ten));
  EXPECT_EQ(font_face_count(ten), 1u);
  EXPECT_FALSE(SfntFace::open(ten, 0));
}

}  // namespace
}  // namespace mln::engrave

namespace mln::engrave {
namespace {

void write_file(const fs::path& path, std::span<const std::byte> bytes) {
  // Tests pass nested paths in one go, and an ofstream creates no folders.
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The font has five glyphs, so ids in the map must stay within 0 to 4. The name comes back through
// chosen_name() and tells which file was picked.
std::vector<std::byte> font_named(std::string name, std::map<char32_t, std::uint16_t> cmap) {
  TtFontSpec spec = squares(5);
  spec.postscript_name = std::move(name);
  spec.cmap = std::move(cmap);
  return test::truetype_font_bytes(spec);
}

std::string chosen_name(const std::optional<EmbeddedCjkFont>& font) {
  // Cuts the six-letter tag and the plus sign.
  return font ? font->base_font.substr(7) : "none";
}

// The stubs are 16 zero bytes and no fonts, so discovery goes by path alone. Fixed candidates come
// first, even one that doesn't exist, and wqy-zenhei.ttc is listed once although it is both fixed
// and under a root.
TEST(CjkFontDiscovery, RootsDepthNamesAndDuplicates) {
  test::TempDir dir;
  const fs::path root = dir / "usr-share-fonts";
  const fs::path fixed = root / "truetype/wqy/wqy-zenhei.ttc";
  const std::vector<std::byte> stub(16);
  write_file(fixed, stub);
  // Differs from the fixed file in letter case only, so it is a path of its own, and it shows that
  // an upper-case extension is accepted.
  write_file(root / "truetype/wqy/WQY-ZenHei.TTC", stub);
  write_file(root / "truetype/wqy/extra/WQY-ZenHei.TTC", stub);
  // Has a font extension but not a name that is taken for CJK; cjk.txt below is the reverse.
  write_file(root / "DejaVuSans.ttf", stub);
  write_file(root / "NotoSansSC-Regular.otf", stub);
  write_file(root / "cjk.txt", stub);
  fs::create_directory_symlink(root, root / "truetype/loop");
  // Links back to a folder already walked, and a pair of folders naming
  // each other: every folder is read once.
  for (const char* link : {"again1", "again2", "again3"}) fs::create_directory_symlink(root / "truetype", root / link);
  fs::create_directories(dir / "ping");
  fs::create_directories(dir / "pong");
  fs::create_directory_symlink(dir / "pong", dir / "ping/to-pong");
  fs::create_directory_symlink(dir / "ping", dir / "pong/to-ping");
  write_file(dir / "ping/ping-cjk.ttf", stub);

  CjkFontEnvironment env;
  env.fixed_candidates = {"/nowhere/NotoSansCJK-Regular.ttc", fixed};
  env.system_roots = {root, dir / "missing", dir / "ping", root};
  auto found = discover_cjk_font_candidates(env);
  // A folder lists its entries in no fixed order, so the part behind the two fixed candidates is
  // sorted, while those two are checked in the order returned.
  std::sort(found.begin() + 2, found.end());
  // The loop leads back to the root, already read; extra/ lies three
  // levels down and is not read.
  const std::vector<fs::path> expected{"/nowhere/NotoSansCJK-Regular.ttc", fixed, dir / "ping/ping-cjk.ttf",
                                       root / "NotoSansSC-Regular.otf", root / "truetype/wqy/WQY-ZenHei.TTC"};
  EXPECT_EQ(found, expected);

  // A folder first met deep through a link is read again where it lies
  // nearer a root, so what the depth limit allows there is still found.
  test::TempDir near;
  write_file(near / "x/s/deep-cjk.ttf", stub);
  fs::create_directories(near / "r1/p");
  fs::create_directory_symlink(near / "x", near / "r1/p/link");
  CjkFontEnvironment nearer;
  // Seen from r1, the link is two levels down and s would be the third, out of reach; seen from
  // the root x, s is one level down. Treating x as done after the first walk would lose the file.
  nearer.system_roots = {near / "r1", near / "x"};
  EXPECT_EQ(discover_cjk_font_candidates(nearer), std::vector<fs::path>{near / "x/s/deep-cjk.ttf"});

  env.system_roots.clear();
  write_file(dir / "home/.fonts/my-cjk.ttf", stub);
  write_file(dir / "home/.local/share/fonts/a/b/uming.ttc", stub);
  EXPECT_EQ(discover_cjk_font_candidates(env).size(), 2u) << "no HOME, no user fonts";
  // The user folders are searched only once home is set: .local/share/fonts first, then .fonts,
  // both behind the fixed candidates.
  env.home = dir / "home";
  EXPECT_EQ(discover_cjk_font_candidates(env),
            (std::vector<fs::path>{env.fixed_candidates[0], fixed, dir / "home/.local/share/fonts/a/b/uming.ttc",
                                   dir / "home/.fonts/my-cjk.ttf"}));
}

// A file reached under several names (linked files, a linked folder given
// as a fixed candidate) is one file: it is read once per choice, for a full
// cover and for a partial one alike.
TEST(CjkFontChoice, EachRealFileIsReadOnce) {
  test::TempDir dir;
  const fs::path root = dir / "fonts";
  write_file(root / "real/partial-cjk.ttf", font_named("Partial", {{U'a', 1}, {U'b', 2}}));
  write_file(root / "real/other-cjk.ttf", font_named("Other", {{U'a', 1}}));
  for (const char* link : {"l1-cjk.ttf", "l2-cjk.ttf"}) fs::create_symlink(root / "real/partial-cjk.ttf", root / link);
  fs::create_directory_symlink(root / "real", dir / "linked");
  CjkFontEnvironment env;
  env.fixed_candidates = {dir / "linked/partial-cjk.ttf", dir / "linked/other-cjk.ttf"};
  env.system_roots = {root};
  const auto candidates = discover_cjk_font_candidates(env);
  // Two fixed paths through the linked folder, two links in the root and the two real files: six
  // names for two files.
  ASSERT_EQ(candidates.size(), 6u);
  const std::uint64_t both = fs::file_size(root / "real/partial-cjk.ttf") + fs::file_size(root / "real/other-cjk.ttf");
  CjkFaceSearch partial;
  // Neither font has 'c', so both files must be looked at. Partial wins with two of the three
  // characters against one for Other.
  EXPECT_EQ(chosen_name(choose_cjk_face({U'a', U'b', U'c'}, candidates, &partial)), "Partial");
  EXPECT_EQ(partial.files_read, 2u);
  EXPECT_LE(partial.bytes_read, both + fs::file_size(root / "real/partial-cjk.ttf")) << "the winner is read again to embed it";
  CjkFaceSearch full;  // ends at the full cover, which comes first
  EXPECT_EQ(chosen_name(choose_cjk_face({U'a', U'b'}, candidates, &full)), "Partial");
  EXPECT_EQ(full.files_read, 1u);
}

// Choosing reads a candidate's table directory and character map, not the
// file: a large face that covers nothing costs a few kilobytes. Every read
// counts against one bound, which ends the search with one warning.
TEST(CjkFontChoice, ReadsWhatCoverageNeedsWithinOneBound) {
  test::TempDir dir;
  write_file(dir / "large-cjk.ttf", font_named("Large", {{U'x', 1}}));
  fs::resize_file(dir / "large-cjk.ttf", 200ull << 20);  // sparse: nothing behind the tables
  write_file(dir / "small-cjk.ttf", font_named("Small", {{U'a', 1}}));
  const std::vector<fs::path> candidates{dir / "large-cjk.ttf", dir / "small-cjk.ttf"};
  CjkFaceSearch search;
  // Large comes first but has only 'x', so the search goes on to Small. The bytes counted below
  // still stay under 64 KiB, though the first file alone spans 200 MiB.
  EXPECT_EQ(chosen_name(choose_cjk_face({U'a'}, candidates, &search)), "Small");
  EXPECT_EQ(search.files_read, 2u);
  EXPECT_LT(search.bytes_read, 64u << 10);

  const std::uint64_t size = fs::file_size(dir / "small-cjk.ttf");
  // Room for one and a half reads: the first full read fits, and the second would pass the bound
  // and is refused.
  FontReadBudget budget(size + size / 2);
  auto file = FontFileReader::open(dir / "small-cjk.ttf", &budget);
  ASSERT_TRUE(file);
  std::vector<std::byte> bytes(size);
  LogCapture capture;
  EXPECT_TRUE(file->read(0, bytes));
  EXPECT_FALSE(file->read(0, bytes)) << "past the bound";
  EXPECT_FALSE(file->read_all());
  EXPECT_TRUE(budget.spent());
  // Two reads were refused, but only the first refusal warns.
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].level, LogLevel::Warn);
}

// However many matching files the folders hold, the list stops at the
// bound, with one warning.
TEST(CjkFontDiscovery, CandidatesStopAtTheBoundWithAWarning) {
  test::TempDir dir;
  const fs::path root = dir / "fonts";
  fs::create_directories(root / "a");
  // Twenty files more than the bound, and the root is listed twice below, which must not add a
  // second warning.
  for (std::size_t i = 0; i < kMaxCjkFontCandidates + 20; ++i) {
    std::ofstream(root / "a" / fmt::format("f{}-cjk.ttf", i)) << "x";
  }
  CjkFontEnvironment env;
  env.fixed_candidates = {"/nowhere/NotoSansCJK-Regular.ttc"};
  env.system_roots = {root, root};
  LogCapture capture;
  const auto found = discover_cjk_font_candidates(env);
  // The fixed candidate counts towards the bound too, so the folder supplies 4095 of the 4096.
  EXPECT_EQ(found.size(), kMaxCjkFontCandidates);
  EXPECT_EQ(found.front(), env.fixed_candidates.front());
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].level, LogLevel::Warn);
  EXPECT_NE(capture.records()[0].message.find("4096 candidate files"), std::string::npos);
}

TEST(CjkFontChoice, FullCoverFirstThenWidestPartialEarliest) {
  test::TempDir dir;
  const CjkCharacterSet four{U'a', U'b', U'c', U'd'};
  const auto early = dir / "early.ttf";
  const auto late = dir / "late.ttf";
  const auto full = dir / "full.ttf";
  write_file(early, font_named("Early", {{U'a', 1}, {U'b', 2}, {U'c', 3}}));
  write_file(late, font_named("Late", {{U'b', 1}, {U'c', 2}, {U'd', 3}}));
  write_file(full, font_named("Full", {{U'a', 1}, {U'b', 2}, {U'c', 3}, {U'd', 4}}));
  write_file(dir / "one.ttf", font_named("One", {{U'a', 1}}));

  // Early and Late each cover three of the four characters, and the tie goes to the earlier. One
  // covers a single character, so its first place doesn't help. Full then wins from the last
  // place, since a full cover beats list order.
  std::vector<fs::path> candidates{dir / "one.ttf", early, late};
  EXPECT_EQ(chosen_name(choose_cjk_face(four, candidates)), "Early");
  candidates.push_back(full);
  EXPECT_EQ(chosen_name(choose_cjk_face(four, candidates)), "Full");

  // A full cover that cannot be embedded (a collection face that fails to
  // subset) is refused once, not tried again among the partial faces.
  TtFontSpec broken = squares(5);
  broken.postscript_name = "Broken";
  broken.cmap = {{U'a', 1}, {U'b', 2}, {U'c', 3}, {U'd', 4}};
  // Glyph 4 names itself as a component, which stops the subset, and a face in a collection can't
  // fall back to the whole file.
  broken.glyphs[4] = TtGlyph{{}, {4}, 500, 0};
  write_file(dir / "broken.ttc", test::truetype_collection_bytes({test::truetype_font_bytes(broken)}));
  LogCapture capture;
  EXPECT_EQ(chosen_name(choose_cjk_face(four, std::vector<fs::path>{dir / "broken.ttc", late})), "Late");
  std::size_t attempts = 0;
  // A second attempt would log the message again, so the count exposes a retry.
  for (const LogRecord& r : capture.records()) attempts += r.message.find("cannot be subset") != std::string::npos;
  EXPECT_EQ(attempts, 1u);
}

TEST(CjkFontChoice, UnusableFilesAreSkipped) {
  test::TempDir dir;
  std::vector<fs::path> candidates{dir / "missing.ttf", dir / "folder.ttf"};
  // A folder with a font's name: the path exists but holds no bytes to read.
  fs::create_directory(dir / "folder.ttf");
  std::vector<std::byte> empty_collection(12);
  // A complete 12-byte header with a face count of 0, so there is no face to try; ten.ttc below
  // ends inside its header instead.
  std::memcpy(empty_collection.data(), "ttcf\0\1\0\0\0\0\0\0", 12);
  write_file(dir / "zero.ttc", empty_collection);
  std::vector<std::byte> ten(10);
  std::memcpy(ten.data(), "ttcf", 4);
  write_file(dir / "ten.ttc", ten);
  // Four billion faces claimed by a collection of one.
  auto huge = test::truetype_collection_bytes({font_named("Huge", {{U'a', 1}})});
  test::put_be32(std::span(huge).subspan(8), 0xFFFFFFFFu);
  write_file(dir / "huge.ttc", huge);
  const fs::path fifo = dir / "cjk.ttf";
  // Nothing writes to this pipe, so an ordinary blocking open for reading would wait forever.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  candidates.insert(candidates.end(), {dir / "zero.ttc", dir / "ten.ttc", fifo});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(chosen_name(choose_cjk_face({U'a'}, candidates)), "none");
  EXPECT_FALSE(read_font_file(fifo)) << "a FIFO is no font file";
  candidates.push_back(dir / "huge.ttc");
  // FreeType refuses the claimed count too; what matters is that the
  // search ends after the faces the file can hold.
  EXPECT_EQ(chosen_name(choose_cjk_face({U'a'}, candidates)), "none");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "no blocking read, no four billion parses";

  const fs::path cantarell = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";
  // GTEST_SKIP returns from the test, so the part that needs an installed font stands behind the
  // checks that need none.
  if (!fs::exists(cantarell)) GTEST_SKIP() << "fonts-cantarell is not installed";
  fs::copy_file(cantarell, dir / "NotoSansSC-Regular.otf");
  EXPECT_EQ(chosen_name(choose_cjk_face({U'a'}, std::vector<fs::path>{dir / "NotoSansSC-Regular.otf"})), "none")
      << "CFF outlines cannot be embedded as FontFile2";
  // The face is already turned down when its coverage is determined, not first when it would be
  // embedded.
  EXPECT_FALSE(cjk_face_coverage(*read_font_file(dir / "NotoSansSC-Regular.otf"), 0, {U'a'}));
}

}  // namespace
}  // namespace mln::engrave
