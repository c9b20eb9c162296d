// The tab PDF with a real CJK face, checked by the readers a user has:
// qpdf, pdffonts, pdftotext, FreeType on the embedded program, and pdftoppm
// pages left in the test folder for a person to look at.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <zlib.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "core/engrave/cjk_font.hpp"
#include "core/engrave/pdf_text.hpp"
#include "core/engrave/tab_pdf.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/truetype_bytes.hpp"

namespace mln::engrave {
namespace {

namespace fs = std::filesystem;

const fs::path kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

// Returns what the program printed and not its exit status, so callers judge by the text. The
// fallback matches none of the texts they expect, so a program that didn't start fails those
// checks.
std::string run(std::vector<std::string> argv) {
  const auto result = test::run_program(std::move(argv));
  return result ? result->output : std::string("not run");
}

// Values are in font units, so glyphs of the original and the subset compare exactly, with no
// rounding from scaling.
struct Outline {
  long advance = 0;
  std::vector<std::pair<long, long>> points;
  friend bool operator==(const Outline&, const Outline&) = default;
};

class Face {
 public:
  // FreeType keeps a pointer into the data, so the buffer must outlive this object. A failed open
  // leaves get() null, and outline() must not be called then.
  Face(const void* data, std::size_t size, long index) {
    FT_Init_FreeType(&library_);
    if (FT_New_Memory_Face(library_, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), index, &face_) != 0) face_ = nullptr;
  }
  ~Face() {
    if (face_) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FT_Face get() const { return face_; }
  Outline outline(unsigned glyph) const {
    Outline o;
    FT_Fixed advance = 0;
    FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &advance);
    o.advance = advance;
    // A glyph that fails to load keeps an empty point list.
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0) {
      const FT_Outline& out = face_->glyph->outline;
      for (int i = 0; i < out.n_points; ++i) o.points.emplace_back(out.points[i].x, out.points[i].y);
    }
    return o;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Object 6's stream, inflated.
std::string embedded_program(const std::string& pdf) {
  // Depends on the writer's exact layout: object 6 with these keys in this order. Length1 is the
  // inflated size and Length the compressed size; a changed layout gives an empty result.
  const std::regex header(R"(6 0 obj\n<</Length1 (\d+) /Filter /FlateDecode /Length (\d+)>>\nstream\n)");
  std::smatch m;
  if (!std::regex_search(pdf, m, header)) return {};
  const std::size_t at = static_cast<std::size_t>(m.position(0) + m.length(0));
  uLongf size = std::stoul(m[1].str());
  std::string out(size, '\0');
  // The size goes in as the buffer's capacity and comes out as the number of bytes written, hence
  // the resize below.
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(pdf.data() + at),
                 std::stoul(m[2].str())) != Z_OK) {
    return {};
  }
  out.resize(size);
  return out;
}

TEST(CjkPdfReaders, TitlesInZenHei) {
  if (!fs::exists(kZenHei)) GTEST_SKIP() << "fonts-wqy-zenhei is not installed";
  for (const char* program : {"/usr/bin/qpdf", "/usr/bin/pdffonts", "/usr/bin/pdftotext", "/usr/bin/pdftoppm"}) {
    if (!test::program_installed(program)) GTEST_SKIP() << program << " is not installed";
  }
  const auto original_bytes = read_font_file(kZenHei);
  ASSERT_TRUE(original_bytes);
  // The reference face reads from original_bytes, which therefore stays in scope to the end of the
  // test.
  const Face original(original_bytes->data(), original_bytes->size(), 0);
  ASSERT_NE(original.get(), nullptr);

  test::TempDir dir;
  int index = 0;
  // Japanese, Korean, and Latin with a euro sign. Each title must reach the callback that supplies
  // a CJK face, so chosen is asserted every time; index 1 below is the Korean one.
  for (const std::string title : {"\u4F4E\u97F3\u8B5C\u9762\u30C6\u30B9\u30C8", "\uBCA0\uC774\uC2A4 \uC5F0\uC2B5", "Caf\u00E9 \u20AC"}) {
    SCOPED_TRACE(title);
    BassTabDocument doc;
    doc.tuning = {{4, 1}, {9, 1}, {2, 2}, {7, 2}};
    doc.measures.resize(2);
    doc.measures[0].notes = {{0.0f, 1.0f, 4, 3, 8}};
    doc.title = title;
    doc.subtitle = "Transcribed with Marrowline";
    std::optional<EmbeddedCjkFont> chosen;
    const auto bytes = render_tab_pdf(doc, [&](const CjkCharacterSet& characters) {
      // Kept outside the callback because the new glyph ids are needed later to find each
      // character in the subset.
      chosen = choose_cjk_face(characters, std::vector<fs::path>{kZenHei});
      return chosen;
    });
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(chosen);
    const std::string pdf(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    const fs::path file = dir / fmt::format("title-{}.pdf", index);
    std::ofstream(file, std::ios::binary).write(pdf.data(), static_cast<std::streamsize>(pdf.size()));

    EXPECT_NE(run({"/usr/bin/qpdf", "--check", file.string()}).find("No syntax or stream encoding errors"), std::string::npos);
    // Pins the numbering and the link between the parts: the objects from 6 on carry the CJK font,
    // and F5 in the resources of object 11 points at object 10.
    for (const char* object : {"6 0 obj\n<</Length1 ", "7 0 obj\n<</Type /FontDescriptor /FontName /", "8 0 obj\n<</Type /Font /Subtype /CIDFontType2",
                               "9 0 obj\n<</Length ", "10 0 obj\n<</Type /Font /Subtype /Type0",
                               "11 0 obj\n<</Font <</F1 2 0 R /F2 3 0 R /F3 4 0 R /F4 5 0 R /F5 10 0 R>>>>"}) {
      EXPECT_NE(pdf.find(object), std::string::npos) << object;
    }
    const std::string fonts = run({"/usr/bin/pdffonts", file.string()});
    // The three yes columns stand for embedded, subset and a ToUnicode map; 10 0 is the object id
    // of the Type0 font.
    EXPECT_TRUE(std::regex_search(fonts, std::regex(R"([A-Z]{6}\+WenQuanYiZenHei\s+CID TrueType\s+Identity-H\s+yes yes yes\s+10\s+0)")))
        << fonts;
    // The page holds glyph ids, so the title comes back only if they map to the right characters.
    EXPECT_NE(run({"/usr/bin/pdftotext", file.string(), "-"}).find(title), std::string::npos);

    const std::string program = embedded_program(pdf);
    ASSERT_FALSE(program.empty());
    const Face subset(program.data(), program.size(), 0);
    ASSERT_NE(subset.get(), nullptr);
    // A set, since characters may share a glyph, with 0 added for the glyph that stands for a
    // missing character. Components have no entry in char_map, so the program may hold more glyphs
    // than this.
    std::set<std::uint16_t> glyphs{0};
    for (const auto& [c, entry] : chosen->char_map) glyphs.insert(entry.glyph);
    EXPECT_GE(subset.get()->num_glyphs, static_cast<FT_Long>(glyphs.size()));
    // ZenHei draws every Hangul syllable from components no character maps.
    if (index == 1) {
      EXPECT_GT(subset.get()->num_glyphs, static_cast<FT_Long>(glyphs.size()));
    }
    EXPECT_LT(program.size(), 64u * 1024u) << "a subset, not the 17 MB collection";
    for (const char32_t c : utf8_characters(title)) {
      const auto entry = chosen->char_map.find(c);
      ASSERT_NE(entry, chosen->char_map.end()) << static_cast<std::uint32_t>(c);
      // The reference glyph comes from the original's own character map, independently of the ids
      // in char_map.
      const Outline want = original.outline(FT_Get_Char_Index(original.get(), c));
      EXPECT_EQ(subset.outline(entry->second.glyph), want) << static_cast<std::uint32_t>(c);
      // Two empty outlines would compare equal above, so only the space may be blank.
      EXPECT_FALSE(want.points.empty() && c != U' ') << static_cast<std::uint32_t>(c);
    }
    // Written to the working folder and not to dir, so that the page is left behind; the program's
    // output isn't checked.
    run({"/usr/bin/pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", file.string(),
         (fs::current_path() / fmt::format("cjk-title-{}", index)).string()});
    ++index;
  }
}

// A face whose PostScript name runs to 5,000 letters still gives a PDF
// name a reader accepts: tag, "+" and the first 100 letters.
TEST(CjkPdfReaders, AnOverlongPostScriptNameIsCut) {
  if (!test::program_installed("/usr/bin/qpdf")) GTEST_SKIP() << "qpdf is not installed";
  test::TtFontSpec spec;
  // Glyph 0 and one triangle for U+4F4E are enough, since only the length of the name matters
  // here.
  spec.glyphs = {test::TtGlyph{{{0, 0}, {500, 0}, {500, 500}}}, test::TtGlyph{{{0, 0}, {800, 0}, {800, 800}}}};
  spec.cmap = {{U'\u4F4E', 1}};
  spec.postscript_name = std::string(5000, 'N');
  const auto font_bytes = test::truetype_font_bytes(spec);
  BassTabDocument doc;
  doc.tuning = {{4, 1}, {9, 1}, {2, 2}, {7, 2}};
  doc.measures.resize(1);
  doc.title = "\u4F4E";
  // Builds the font straight from memory, with no file and no search among candidates.
  const auto bytes = render_tab_pdf(doc, [&](const CjkCharacterSet& characters) {
    return build_embedded_cjk_font(font_bytes, 0, characters);
  });
  ASSERT_TRUE(bytes);
  const std::string pdf(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // N+ takes the whole run of letters, so a name that wasn't cut would show its full length. Cut,
  // it has 6 + 1 + 100 = 107 characters, within the 127 a PDF name may have.
  const std::regex base_font(R"(/(?:BaseFont|FontName) /([A-Z]{6})\+(N+))");
  int names = 0;
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), base_font); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[2].length(), 100);
    EXPECT_LE((*it)[0].length() - 1, 127) << "the name without its slash";
    ++names;
  }
  EXPECT_EQ(names, 3) << "the descriptor, the CIDFont and the Type0 font";
  test::TempDir dir;
  const fs::path file = dir / "long-name.pdf";
  std::ofstream(file, std::ios::binary).write(pdf.data(), static_cast<std::streamsize>(pdf.size()));
  const std::string check = run({"/usr/bin/qpdf", "--check", file.string()});
  EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
  // Looked for separately, so that a warning fails the test even when the message above is
  // printed.
  EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
}

// DejaVu Sans: 2048 units per em, accented letters drawn from components.
TEST(CjkPdfReaders, DejaVuCompositesSurviveTheSubset) {
  const fs::path path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!fs::exists(path)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const auto bytes = read_font_file(path);
  ASSERT_TRUE(bytes);
  const Face original(bytes->data(), bytes->size(), 0);
  ASSERT_EQ(original.get()->units_per_EM, 2048);
  const CjkCharacterSet characters{U'C', U'a', U'f', U'\u00E9', U'\u00C5'};
  const auto font = build_embedded_cjk_font(std::span<const std::byte>(bytes->data(), bytes->size()), 0, characters);
  ASSERT_TRUE(font);
  EXPECT_LT(font->font_program.size(), bytes->size() / 16) << "hinting programs and names stay, glyphs go";
  const Face subset(font->font_program.data(), font->font_program.size(), 0);
  ASSERT_NE(subset.get(), nullptr);
  // Glyph 0 and the five characters account for six glyphs, so a seventh can only be a component.
  EXPECT_GT(subset.get()->num_glyphs, 6) << "the accents' components came along";
  for (const char32_t c : characters) {
    const Outline want = original.outline(FT_Get_Char_Index(original.get(), c));
    const CjkGlyph entry = font->char_map.at(c);
    // Components get new ids in the subset, so equal points show that the accented letters still
    // refer to the right shapes.
    EXPECT_EQ(subset.outline(entry.glyph), want) << static_cast<std::uint32_t>(c);
    // Widths are kept in ems, so an advance of 1024 units would be 0.5.
    EXPECT_FLOAT_EQ(entry.width, static_cast<float>(want.advance) / 2048.0f);
  }
}

}  // namespace
}  // namespace mln::engrave
