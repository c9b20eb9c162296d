/*
 * Checks how a tab document becomes lists of PDF page operations and then the bytes of a file. A
 * drawing test builds a small document, opens a page set on it and calls drawing functions, which
 * append operations to the pages; where a header is wanted it is drawn before the rows, as it
 * moves cursor_y, from which the rows start. Helpers find texts and lines by the order in which
 * the primitives write their operations, so changing that order breaks the helpers too. The
 * remaining tests cover text encoding, snapping to a grid and the finished file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "core/engrave/pdf_text.hpp"
#include "core/engrave/tab_page.hpp"
#include "core/engrave/tab_pdf.hpp"

namespace mln::engrave {
namespace {

// Tuning climbs in fourths from pitch class 4: 4, 9, 2, 7 and 0 for five strings. Measures are
// numbered from 1.
BassTabDocument document_with(std::size_t strings, std::size_t measures) {
  BassTabDocument doc;
  for (std::size_t i = 0; i < strings; ++i) doc.tuning.push_back({static_cast<std::uint8_t>((4 + 5 * i) % 12), 1});
  doc.measures.resize(measures);
  for (std::size_t i = 0; i < measures; ++i) doc.measures[i].number = static_cast<std::int32_t>(i + 1);
  doc.tempo = 120.0f;
  return doc;
}

// std::get throws when the operand holds another type, so a malformed operation fails the test
// instead of yielding a wrong number.
float real(const PdfValue& v) { return std::get<float>(v.value); }
std::string text_of(const ContentOp& op) { return std::get<PdfString>(op.operands.at(0).value).bytes; }

// Index of each "Tj" with its text, and the "Td" before it.
struct DrawnText {
  std::string text;
  std::string font;
  float x;
  float y;
};
// Relies on Tf, Td and Tj standing next to each other, as the first test pins down. The text comes
// back as encoded bytes, not UTF-8.
std::vector<DrawnText> texts(const TabPage& page) {
  std::vector<DrawnText> out;
  for (std::size_t i = 0; i + 2 < page.size(); ++i) {
    if (page[i].op != "Tf") continue;
    out.push_back(DrawnText{text_of(page[i + 2]), std::get<PdfName>(page[i].operands[0].value).name,
                            real(page[i + 1].operands[0]), real(page[i + 1].operands[1])});
  }
  return out;
}

// Takes a lone T in F2 as the sign of one row; the comparison adds 1 or 0.
std::size_t rows_on(const TabPage& page) {
  std::size_t rows = 0;
  for (const DrawnText& t : texts(page)) rows += t.text == "T" && t.font == "F2";
  return rows;
}

TEST(TabPageRenderer, PrimitivesAreExactOperationLists) {
  BassTabDocument doc = document_with(4, 1);
  TabPageSet pages = new_tab_page_set(doc, std::nullopt);
  // The fill colour set by rg stays in force after the text, while a line's gray and width sit
  // between q and Q and end with the line.
  draw_text(pages, "Am", "F2", 50.0f, 700.0f, 8.5f, 0.0f);
  stroke_line(pages, 1.0f, 2.0f, 3.0f, 4.0f, 0.3f, 0.6f);
  const TabPage expected{
      {"rg", {0.0f, 0.0f, 0.0f}}, {"BT"}, {"Tf", {pdf_name("F2"), 8.5f}}, {"Td", {50.0f, 700.0f}},
      {"Tj", {pdf_literal("Am")}}, {"ET"}, {"q"}, {"G", {0.3f}}, {"w", {0.6f}}, {"m", {1.0f, 2.0f}},
      {"l", {3.0f, 4.0f}}, {"S"}, {"Q"}};
  EXPECT_EQ(pages.pages.back(), expected);
  EXPECT_EQ(tab_content_stream(std::span(expected).subspan(0, 5)),
            "0 0 0 rg\nBT\n/F2 8.5 Tf\n50 700 Td\n(Am) Tj\n");
}

TEST(TabPageRenderer, HeaderLineAndPlacement) {
  BassTabDocument doc = document_with(4, 1);
  doc.tuning = {{4, 1}, {9, 1}, {2, 2}, {7, 2}};
  doc.tempo = 112.0f;
  doc.key_text = "E minor";
  EXPECT_EQ(header_info_line(doc), "Tuning E A D G   \u00B7   Tempo 112 BPM   \u00B7   4/4   \u00B7   Key E minor");
  // A missing tempo or key takes its separator with it.
  doc.tempo.reset();
  doc.key_text.reset();
  EXPECT_EQ(header_info_line(doc), "Tuning E A D G   \u00B7   4/4");

  TabPageSet untitled = new_tab_page_set(doc, std::nullopt);
  draw_tab_header(untitled);
  // A title costs 24 points: the cursor ends at 765 without one and at 741 with one.
  EXPECT_EQ(untitled.cursor_y, 765.0f);
  doc.title = "Song";
  TabPageSet titled = new_tab_page_set(doc, std::nullopt);
  draw_tab_header(titled);
  EXPECT_EQ(titled.cursor_y, 741.0f);
  EXPECT_EQ(texts(titled.pages[0])[0].y, 774.0f);
  // The header's middle dot is WinAnsi byte 0xB7.
  EXPECT_NE(texts(titled.pages[0])[1].text.find('\xB7'), std::string::npos);
}

TEST(TabRowRenderer, RowsPerPage) {
  struct Case {
    std::size_t strings;
    std::size_t first_page;
    std::size_t later_pages;
  };
  for (const Case c : {Case{4, 7, 8}, Case{5, 6, 7}}) {
    // Empty measures go five to a row, so the count fills exactly three pages: 5 * (7 + 16) = 115
    // for four strings, 5 * (6 + 14) = 100 for five. The header costs the first page one row.
    BassTabDocument doc = document_with(c.strings, 5 * (c.first_page + 2 * c.later_pages));
    doc.title = "Song";
    TabPageSet pages = new_tab_page_set(doc, std::nullopt);
    draw_tab_header(pages);
    draw_tab_rows(pages);
    ASSERT_EQ(pages.pages.size(), 3u) << c.strings;
    EXPECT_EQ(rows_on(pages.pages[0]), c.first_page);
    EXPECT_EQ(rows_on(pages.pages[1]), c.later_pages);
    EXPECT_EQ(rows_on(pages.pages[2]), c.later_pages);
    // A row that ends exactly on 50 still fits; a stricter limit would lose the seventh row of the
    // page.
    if (c.strings == 5) EXPECT_EQ(pages.cursor_y, 50.0f - 0.0f + 0.0f) << "the seventh row ends at 50";
  }
}

TEST(TabRowRenderer, FretNumbersAndMarks) {
  BassTabDocument doc = document_with(4, 1);
  // The fields are position, length, string, fret and mark code. The third note names a string the
  // document lacks, and the fourth sits almost on the barline.
  doc.measures[0].notes = {{0.0f, 1.0f, 4, 12, 5}, {1.0f, 1.0f, 1, 3, 8}, {2.0f, 1.0f, 9, 7, 0}, {3.99f, 1, 1, 200, 8}};
  TabPageSet pages = new_tab_page_set(doc, std::nullopt);
  draw_tab_rows(pages);
  const auto drawn = texts(pages.pages[0]);
  const auto find = [&](std::string_view text) {
    // F1 is left out because bar numbers are drawn in it and could be taken for frets.
    return std::find_if(drawn.begin(), drawn.end(), [&](const DrawnText& t) { return t.text == text && t.font != "F1"; });
  };
  // One measure of width 495 with the first-bar reserve: xc = 50 + 8 + 12.
  ASSERT_NE(find("12"), drawn.end());
  // A digit is 5.4 points wide, so "12" takes 10.8 and starts 5.4 left of its centre at 70.
  EXPECT_FLOAT_EQ(find("12")->x, 70.0f - 5.4f);
  EXPECT_EQ(find("12")->font, "F4");
  const auto pm = std::find_if(drawn.begin(), drawn.end(), [](const DrawnText& t) { return t.text == "PM"; });
  ASSERT_NE(pm, drawn.end());
  EXPECT_FLOAT_EQ(pm->x, 70.0f - 5.4f);
  // Near the bar end the number is pushed back inside: ends 1.5 before 545.
  EXPECT_FLOAT_EQ(find("200")->x, 545.0f - 16.2f - 1.5f);
  EXPECT_EQ(find("7"), drawn.end()) << "string 9 of 4 is not drawn";
  // Code 8 writes no text operation at all, not even an empty one.
  const std::size_t marks = std::count_if(drawn.begin(), drawn.end(), [](const DrawnText& t) {
    // Texts starting with a digit are skipped, as bar numbers use F1 too. The cast is needed
    // because isdigit is undefined for negative char values.
    return t.font == "F1" && t.text.size() <= 2 && !std::isdigit(static_cast<unsigned char>(t.text[0]));
  });
  EXPECT_EQ(marks, 4u + 1u);  // the four string names and "PM"
  for (const ContentOp& op : pages.pages[0]) {
    if (op.op == "Tj") EXPECT_FALSE(text_of(op).empty());
  }
}

// Every stroked line of a page.
struct Segment {
  float x1, y1, x2, y2;
};
// Takes an m followed at once by an l as one line. The end points keep the direction of drawing,
// so users must not expect x1 <= x2.
std::vector<Segment> segments(const TabPage& page) {
  std::vector<Segment> out;
  for (std::size_t i = 0; i + 2 < page.size(); ++i) {
    if (page[i].op != "m" || page[i + 1].op != "l") continue;
    out.push_back(Segment{real(page[i].operands[0]), real(page[i].operands[1]), real(page[i + 1].operands[0]),
                          real(page[i + 1].operands[1])});
  }
  return out;
}

TEST(TabRowRenderer, BarNumbersStandClearOfStemsAndFrets) {
  // Bar 12 has a note on beat 1 (its stem at x0 + 8), bar 11 none; bar 10 a
  // chord on beat 1 and a technique mark on the top string.
  BassTabDocument doc = document_with(4, 12);
  doc.measures[11].notes = {{0.0f, 0.5f, 1, 3, 8}, {0.5f, 0.5f, 1, 5, 8}};
  doc.measures[9].notes = {{0.0f, 1.0f, 4, 12, 0}};
  doc.measures[9].chord_marks = {{"Am7", 0.0f}};
  TabPageSet pages = new_tab_page_set(doc, std::nullopt);
  draw_tab_rows(pages);
  const TabPage& page = pages.pages[0];
  const auto drawn = texts(page);
  const auto lines = segments(page);
  for (const char* number : {"10", "11", "12"}) {
    const auto it = std::find_if(drawn.begin(), drawn.end(), [&](const DrawnText& t) {
      // Bar 10 also has a fret 12, so the font is needed to tell bar number 12 from it.
      return t.text == number && t.font == "F1";
    });
    ASSERT_NE(it, drawn.end()) << number;
    // The box of the number at 7.5 points: digits of 0.556 em, cap 0.72 em.
    const float x1 = it->x, x2 = it->x + 2 * 0.556f * 7.5f, y1 = it->y, y2 = it->y + 0.72f * 7.5f;
    for (const Segment& s : lines) {
      // Touching counts as crossing, and a slanted line is judged by its bounding box.
      const bool crosses_x = std::min(s.x1, s.x2) <= x2 && std::max(s.x1, s.x2) >= x1;
      const bool crosses_y = std::min(s.y1, s.y2) <= y2 && std::max(s.y1, s.y2) >= y1;
      EXPECT_FALSE(crosses_x && crosses_y) << "bar " << number << " struck by a line at x " << s.x1;
    }
    // Nor under another text: chord symbols, fret numbers, marks.
    for (const DrawnText& t : drawn) {
      // Comparing addresses skips the number itself, since the iterator points into this same
      // vector. Single characters in F2 are skipped as well.
      if (&t == &*it || (t.font == "F2" && t.text.size() == 1)) continue;
      // The other text's box is an estimate of 4 points a character and 6.5 points of height.
      const bool overlap_x = t.x <= x2 && t.x + 4.0f * static_cast<float>(t.text.size()) >= x1;
      const bool overlap_y = t.y <= y2 && t.y + 6.5f >= y1;
      EXPECT_FALSE(overlap_x && overlap_y) << "bar " << number << " under " << t.text;
    }
  }
}

// Lines of a given width drawn by the rhythm of one measure.
struct Line {
  float x1, y1, x2, y2, width;
};
// Draws only the rhythm, on a fresh page of a four-string document, in a measure 400 points wide
// that starts at x 50. With 8 points kept free at both ends, the beats share 384.
std::vector<Line> rhythm_lines(std::vector<TabNoteEvent> notes, float beats = 4.0f) {
  BassTabDocument doc = document_with(4, 1);
  TabPageSet pages = new_tab_page_set(doc, std::nullopt);
  draw_measure_rhythm(pages, notes, MeasureGeometry{50.0f, 400.0f, 0.0f, beats, 100.0f});
  std::vector<Line> lines;
  const TabPage& page = pages.pages[0];
  // A stroke is w, m, l, S and Q in a row, so five operations starting at i must exist.
  for (std::size_t i = 0; i + 4 < page.size(); ++i) {
    if (page[i].op != "w") continue;
    lines.push_back(Line{real(page[i + 1].operands[0]), real(page[i + 1].operands[1]), real(page[i + 2].operands[0]),
                         real(page[i + 2].operands[1]), real(page[i].operands[0])});
  }
  return lines;
}
// Comparing floats exactly works because the widths reach the operations unchanged. In the tests
// below 0.6 is a stem, 2.2 a first beam, 1.8 a second beam or its stub, and 1.2 a flag.
std::size_t count_width(const std::vector<Line>& lines, float width) {
  return std::count_if(lines.begin(), lines.end(), [&](const Line& l) { return l.width == width; });
}
std::vector<TabNoteEvent> notes_at(std::initializer_list<std::pair<float, float>> spec) {
  std::vector<TabNoteEvent> notes;
  for (const auto& [p, d] : spec) notes.push_back(TabNoteEvent{p, d, 1, 0, 8});
  return notes;
}

TEST(TabRhythm, StemsFlagsAndBeams) {
  std::vector<TabNoteEvent> eighths;
  for (int i = 0; i < 8; ++i) eighths.push_back(TabNoteEvent{0.5f * i, 0.5f, 1, 0, 8});
  // Eighths are beamed in pairs within a beat, so eight notes have eight stems, four beams and no
  // flags.
  const auto eight = rhythm_lines(eighths);
  EXPECT_EQ(count_width(eight, 0.6f), 8u);
  EXPECT_EQ(count_width(eight, 2.2f), 4u);
  EXPECT_EQ(count_width(eight, 1.2f), 0u);

  // One first beam spans all three notes of the beat, and a second joins just the two sixteenths.
  const auto mixed = rhythm_lines(notes_at({{0.0f, 0.5f}, {0.5f, 0.25f}, {0.75f, 0.25f}}));
  EXPECT_EQ(count_width(mixed, 2.2f), 1u);
  ASSERT_EQ(count_width(mixed, 1.8f), 1u);

  // x = position / 4 * 384 + 58.
  const auto stub_right = rhythm_lines(notes_at({{0.0f, 0.25f}, {0.25f, 0.75f}}));
  // A sixteenth with no sixteenth beside it gets a 3.5 point stub that points into its group: to
  // the right when it comes first, to the left when it comes last.
  ASSERT_EQ(count_width(stub_right, 1.8f), 1u);
  const Line r = *std::find_if(stub_right.begin(), stub_right.end(), [](const Line& l) { return l.width == 1.8f; });
  EXPECT_FLOAT_EQ(r.x2 - r.x1, 3.5f);
  EXPECT_FLOAT_EQ(r.x1, 58.0f);
  const auto stub_left = rhythm_lines(notes_at({{0.0f, 0.75f}, {0.75f, 0.25f}}));
  const Line l = *std::find_if(stub_left.begin(), stub_left.end(), [](const Line& x) { return x.width == 1.8f; });
  EXPECT_FLOAT_EQ(l.x2 - l.x1, -3.5f);
  // 0.75 / 4 * 384 is 72.
  EXPECT_FLOAT_EQ(l.x1, 58.0f + 72.0f);

  // These eighths are neighbours but lie in different beats, so they get a flag each and no beam.
  const auto three_four = rhythm_lines(notes_at({{0.5f, 0.5f}, {1.0f, 0.5f}}), 3.0f);
  EXPECT_EQ(count_width(three_four, 1.2f), 2u);
  EXPECT_EQ(count_width(three_four, 2.2f), 0u);

  // Notes at one position share a stem, and the shorter length decides the flag.
  const auto chord = rhythm_lines(notes_at({{0.0f, 1.0f}, {0.0f, 0.5f}}));
  EXPECT_EQ(count_width(chord, 0.6f), 1u);
  EXPECT_EQ(count_width(chord, 1.2f), 1u);
  // The two-beat note has a stem, ending 11 points below y 100; the four-beat note has none.
  const auto long_notes = rhythm_lines(notes_at({{0.0f, 2.0f}, {2.0f, 4.0f}}));
  ASSERT_EQ(long_notes.size(), 1u);
  EXPECT_EQ(long_notes[0].y2, 100.0f - 11.0f);
  std::vector<TabNoteEvent> off_staff = notes_at({{0.0f, 0.5f}});
  off_staff[0].string_number = 5;
  EXPECT_TRUE(rhythm_lines(off_staff).empty());
}

TEST(TabPdfText, WinAnsiEncodingAndWidths) {
  EXPECT_TRUE(is_winansi_text(""));
  EXPECT_EQ(encode_winansi("a\u00B7\u2013\u2026"), "a\xB7\x96\x85");
  // These are refused, the euro sign and low quotes included. With no embedded font a refused
  // character becomes one question mark, however many UTF-8 bytes it has.
  for (const char* text : {"\u0080", "\u2015", "\u20AC", "\u201A", "\u201E"}) {
    EXPECT_FALSE(is_winansi_text(text)) << text;
    EXPECT_EQ(encode_pdf_text(std::nullopt, std::string("x") + text, "F1").bytes, "x?");
  }
  // Widths are in em, so at 8 points this text takes 4.559 * 8 = 36.472. The footer checked
  // further down therefore starts at 545 - 36.472 = 508.528.
  EXPECT_FLOAT_EQ(helvetica_text_width("Page 1 / 1"), 4.559f);
  EXPECT_FLOAT_EQ(pdf_text_width(std::nullopt, "Page 1 / 1", 8.0f), 36.472f);
  EXPECT_EQ(pdf_text_width(std::nullopt, "", 8.0f), 0.0f);

  EmbeddedCjkFont font;
  font.char_map[U'\u30AB'] = CjkGlyph{1.0f, 0x0102};
  font.char_map[U'a'] = CjkGlyph{0.5f, 7};
  font.default_width = 0.25f;
  const std::optional<EmbeddedCjkFont> cjk = font;
  // One character outside WinAnsi moves the whole text to F5, the "a" included. Glyph numbers take
  // two bytes, high byte first, and a character the font lacks becomes glyph 0 with the default
  // width.
  const EncodedPdfText mixed = encode_pdf_text(cjk, "a\u30AB\u4E00", "F1");
  EXPECT_EQ(mixed.font, "F5");
  EXPECT_TRUE(mixed.hex);
  // The length of 6 must be given because the bytes contain zeros, which would end the literal
  // early.
  EXPECT_EQ(mixed.bytes, std::string("\x00\x07\x01\x02\x00\x00", 6));
  // (0.5 + 1.0 + 0.25) * 10 is 17.5.
  EXPECT_FLOAT_EQ(*cjk_text_width(cjk, "a\u30AB\u4E00", 10.0f), 17.5f);
  EXPECT_EQ(encode_pdf_text(cjk, "Am", "F2").font, "F2");
}

TEST(TabPdfDocument, QuantizeAtRenderTime) {
  std::vector<TabMeasure> measures(1);
  measures[0].notes = {{3.9f, 0.1f, 1, 0, 8}, {-0.2f, 1.0f, 1, 0, 8}};
  measures[0].chord_marks = {{"Am", 3.9f}};
  // 3.9 would round to 4.0, the barline, so note and chord are held at the last slot, 4 - 0.5 =
  // 3.5. The negative start ends at 0, the 0.1 length grows to one step, and the notes keep their
  // list order even though the second is now earlier.
  quantize_measures(measures, 4, 0.5f);
  EXPECT_EQ(measures[0].notes[0].position, 3.5f);
  EXPECT_EQ(measures[0].notes[0].duration, 0.5f);
  EXPECT_EQ(measures[0].notes[1].position, 0.0f);
  EXPECT_EQ(measures[0].chord_marks[0].position, 3.5f);

  // Two notes both on the bar's last slot: the later one shares it rather
  // than standing on the barline.
  std::vector<TabMeasure> last(1);
  last[0].notes = {{3.7f, 0.25f, 1, 3, 8}, {3.8f, 0.25f, 2, 5, 8}};
  quantize_measures(last, 4, 0.25f);
  EXPECT_EQ(last[0].notes[0].position, 3.75f);
  EXPECT_EQ(last[0].notes[1].position, 3.75f);
}

// Passing the size keeps zero bytes in the file from cutting the string short.
std::string file_text(const std::vector<std::byte>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(TabPdfDocument, ObjectLayoutAndInformation) {
  BassTabDocument doc = document_with(4, 1);
  EXPECT_FALSE(render_tab_pdf(BassTabDocument{}).has_value());

  int asked = 0;
  // Counts its calls and offers no font, which separates a chooser that was not asked from one
  // that was asked in vain.
  const CjkFontChooser counting = [&](const CjkCharacterSet&) {
    ++asked;
    return std::optional<EmbeddedCjkFont>{};
  };
  const std::string plain = file_text(*render_tab_pdf(doc, counting));
  EXPECT_EQ(asked, 0) << "all WinAnsi: no font is looked for";
  EXPECT_TRUE(plain.starts_with("%PDF-1.5\n%\xBB\xAD\xC0\xDE\n"));
  EXPECT_NE(plain.find("2 0 obj\n<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding>>"),
            std::string::npos);
  EXPECT_NE(plain.find("6 0 obj\n<</Font <</F1 2 0 R /F2 3 0 R /F3 4 0 R /F4 5 0 R>>>>"), std::string::npos);
  EXPECT_NE(plain.find("9 0 obj\n<</Type /Catalog /Pages 1 0 R>>"), std::string::npos);
  EXPECT_EQ(plain.find("/Info"), std::string::npos);
  // Eleven entries of 1 + 4 + 2 bytes make the 77. Adding an object changes Size, Index and Length
  // together and can shift the numbers pinned above.
  EXPECT_NE(plain.find("10 0 obj\n<</Root 9 0 R /Type /XRef /Size 11 /W [1 4 2] /Index [0 11] /Length 77>>"),
            std::string::npos);
  EXPECT_NE(plain.find("508.528 26 Td\n(Page 1 / 1) Tj"), std::string::npos);

  doc.title = "Caf\u00E9 (live)";
  const std::string titled = file_text(*render_tab_pdf(doc, counting));
  EXPECT_EQ(asked, 0);
  // The information title is UTF-16 in hex behind a byte order mark, so it does not depend on a
  // font. The page shows the same title as WinAnsi bytes with its parentheses escaped.
  EXPECT_NE(titled.find("/Title <FEFF00430061006600E900200028006C0069007600650029>"), std::string::npos);
  EXPECT_NE(titled.find("(Caf\xE9 \\(live\\)) Tj"), std::string::npos);

  doc.title = "Bass \u4E00";
  const std::string cjk = file_text(*render_tab_pdf(doc, counting));
  EXPECT_EQ(asked, 1);
  // The chooser found nothing, so the character is drawn as a question mark and the file is still
  // written.
  EXPECT_NE(cjk.find("(Bass ?) Tj"), std::string::npos);
}

TEST(TabPdfDocument, LiteralStringsEscapeDelimitersAndControlBytes) {
  std::string out;
  // Control bytes become three octal digits; with fewer, a digit following in the text could be
  // read as part of the code.
  write_pdf_value(out, pdf_literal(std::string("a(b)c\\d\n\x01", 9)));
  EXPECT_EQ(out, "(a\\(b\\)c\\\\d\\012\\001)");
  out.clear();
  // PDF numbers have no exponent form, so very small and very large values are written out in
  // full. Negative zero loses its sign.
  write_pdf_value(out, PdfValue(PdfArray{0.0000001f, -0.0f, 1e20f, 508.528f}));
  EXPECT_EQ(out, "[0.0000001 0 100000000000000000000 508.528]");
}

}  // namespace
}  // namespace mln::engrave
