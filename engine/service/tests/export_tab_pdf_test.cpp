/*
 * Follows the tab PDF export from the input it draws out of a document, through the notes it must
 * refuse, to what outside PDF programs make of the result. The early tests change one document
 * step by step and compare texts and values. The last ones start qpdf and the poppler tools
 * through a shell and search their output, with a few small helpers to walk the JSON that qpdf
 * prints. The demo song serves as the realistic case, and a generated five-string tab covers
 * several pages.
 */
#include "engine/service/export_tab_pdf.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/engrave/tab_pdf.hpp"
#include "core/json/parse.hpp"
#include "engine/domain/project_document.hpp"
#include "engine/domain/session_conversion.hpp"
#include "engine/domain/session_document.hpp"
#include "engine/infra/demo_song.hpp"
#include "engine/service/export_midi.hpp"
#include "tests/support/file_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace mln::service {
namespace {

namespace fs = std::filesystem;

// Returns what the command wrote to standard output; callers add "2>&1" when they want error
// messages as well. A nonzero status is appended as text, so a command expected to print nothing
// also fails its comparison when it exits with an error.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  if (const int status = ::pclose(p); status != 0) out += "\n[exit " + std::to_string(status) + "]";
  return out;
}

// The index points into the notes of the bass track, where a technique may be found. Without one
// the note stands alone.
domain::ProjectTabNote tab_note(double start_s, std::uint8_t fret, std::optional<std::uint64_t> index = {}) {
  domain::ProjectTabNote note;
  note.note_index = index;
  note.start_s = start_s;
  note.duration_s = 0.5;
  note.fret = fret;
  return note;
}

TEST(TabPdfExport, InputFromTheDocument) {
  // Keys are trimmed, case is ignored and an underscore counts as a hyphen. "standard5" and
  // "standard 5" match no five-string key and fall back to four strings, as the empty key does.
  const std::vector<std::pair<std::string, std::size_t>> keys{
      {" STANDARD-5 ", 5}, {"standard5", 4}, {"standard 5", 4}, {"Standard_6", 6}, {"", 4}};
  for (const auto& [key, strings] : keys) EXPECT_EQ(tab_tuning_for_key(key).size(), strings) << key;
  EXPECT_EQ(tab_tuning_for_key("DROP D")[0], (tuning_presets::OpenStringPitch{2, 1}));

  domain::ExportDocument document;
  document.tuning_key = "standard-5";
  // A title of nothing but spaces counts as no title. The mode is trimmed and lowered, so "E" with
  // " MINOR " reads "E minor".
  document.title = "   ";
  document.key_signature = harmony::KeySignature{"E", " MINOR ", 0.5f};
  TabExportInput input = tab_export_input(document, 2);
  EXPECT_EQ(input.strings.size(), 5u);
  EXPECT_FALSE(input.request.title.has_value());
  EXPECT_EQ(input.request.key_text, "E minor");
  EXPECT_EQ(input.request.subtitle, "Transcribed with Marrowline");
  EXPECT_EQ(input.request.quantize_grid, 0.25f);

  // A mode such as "dorian" gives no key text at all rather than a wrong one, and so does a blank
  // tonic.
  document.key_signature->mode = "dorian";
  EXPECT_FALSE(tab_key_text(document).has_value());
  document.key_signature = harmony::KeySignature{" ", "major", 0.5f};
  EXPECT_FALSE(tab_key_text(document).has_value());

  // Indices 0 to 3 halve the grid from 1 down to 0.125, and 4 means no grid. Anything above falls
  // back to 0.25, the value of index 2.
  const std::vector<std::pair<std::uint8_t, std::optional<float>>> grids{
      {0, 1.0f}, {1, 0.5f}, {2, 0.25f}, {3, 0.125f}, {4, std::nullopt}, {5, 0.25f}, {255, 0.25f}};
  // The cast makes a failure print the index as a number, since a std::uint8_t would be streamed
  // as a character.
  for (const auto& [index, grid] : grids) EXPECT_EQ(tab_quantize_grid(index), grid) << int(index);

  // Only a track named exactly "bass" lends its techniques.
  document.bass_tab.strings = {{tab_note(0.0, 3, 0), tab_note(1.0, 5, 1), tab_note(2.0, 7, 9)}};
  domain::TranscriptionTrack track;
  track.instrument = "Bass";
  track.notes.resize(2);
  track.notes[0].technique = "slap";
  track.notes[1].technique = "ghost";
  document.tracks = {track};
  const auto plain = tab_export_input(document, 2).strings[0];
  // The capital in "Bass" is enough to miss the match, so all three notes keep 8, the value for a
  // note without a technique.
  for (const auto& note : plain) EXPECT_EQ(note.technique, 8);
  document.tracks[0].instrument = "bass";
  const auto marked = tab_export_input(document, 2).strings[0];
  EXPECT_EQ(marked[0].technique, 6);
  EXPECT_EQ(marked[1].technique, 4);
  EXPECT_EQ(marked[2].technique, 8);  // index past the track
}

TEST(TabPdfExport, FarOutNoteIsRefusedBeforeAnythingIsBuilt) {
  test::TempDir dir;
  domain::ExportDocument document;
  // A measure lasts 2 seconds here, so a note at 1000000000 s has 500000000 measures before it and
  // needs one more. The limit has to be tested before measures are laid out, or the export would
  // try to build them all.
  document.bass_tab.strings = {{tab_note(1e9, 3)}};
  const auto result = export_tab_pdf(dir / "far.pdf", document, 2);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Failed to render PDF: the tab needs 500000001 measures, more than 10000.");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The demo with its bar 1 patched far past the recording: on reading the
// field is set aside and both exports hold every note; handed to the exports
// as it is, each fails rather than leave notes out.
TEST(TabPdfExport, ABarOneFarFromTheNotesFailsTheExportsAndIsSetAsideOnReading) {
  test::TempDir dir;
  const domain::SessionDocument demo = infra::build_demo_groove_document();
  const domain::ExportDocument as_made = domain::build_export_document(demo);
  ASSERT_EQ(as_made.notes.size(), 58u);
  const std::string text = domain::project_document_to_json(domain::session_to_project_document(demo));
  // The last two origins, 2^63 and 2^64 - 1, do not fit a signed 64-bit number, so a careless
  // conversion would turn them negative and move bar 1 before the notes.
  for (const std::uint64_t origin : {std::uint64_t{1000000000}, std::uint64_t{1000000000000000},
                                     std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
    domain::ExportDocument far = as_made;
    far.bar_origin_ms = origin;
    const auto midi = export_midi_file(far, dir / "far.mid", far.tempo_bpm);
    ASSERT_FALSE(midi) << origin;
    // The bar number depends on the origin, so just the text on either side of it is compared. It
    // is negative because the notes lie far before bar 1.
    EXPECT_TRUE(midi.error().message().starts_with("Failed to write MIDI: the note at 0:00.000 in bar -"))
        << midi.error().message();
    EXPECT_TRUE(midi.error().message().ends_with(
        "cannot be placed: bar 1 lies beyond the last time a MIDI file can hold at this tempo."))
        << midi.error().message();
    const auto pdf = export_tab_pdf(dir / "far.pdf", far, 2);
    ASSERT_FALSE(pdf) << origin;
    EXPECT_EQ(pdf.error().message(), "Failed to render PDF: 58 of 58 notes lie outside the 10000 measures a tab can hold.")
        << origin;
    // Neither refused export may leave a file, not even a partial one. This runs on each pass, so
    // the folder must be empty again by the end of the loop body.
    EXPECT_TRUE(fs::is_empty(dir.path()));

    std::string patched = text;
    // The new field goes in front of an existing key and brings its own comma, which keeps the
    // JSON valid. The key has to be in the text: a failed search would make insert throw.
    patched.insert(patched.find("\"tempoBpm\"") , fmt::format("\"barOriginMs\": {},", origin));
    auto value = json::parse(patched);
    ASSERT_TRUE(value);
    auto stored = domain::project_document_from_json(std::move(*value));
    ASSERT_TRUE(stored) << stored.error().message();
    const domain::ExportDocument read = domain::build_export_document(domain::session_from_project_document(*stored));
    // The far origin is dropped on reading and becomes 0. The MIDI bytes must then equal those of
    // the untouched demo, which shows that nothing else changed along the way.
    EXPECT_EQ(read.bar_origin_ms, 0u);
    EXPECT_EQ(midi_file_bytes(read, read.tempo_bpm), midi_file_bytes(as_made, as_made.tempo_bpm)) << origin;
    EXPECT_TRUE(export_tab_pdf(dir / "read.pdf", read, 2)) << origin;
    // Removed so that the check for an empty folder holds on the next pass.
    fs::remove(dir / "read.pdf");
  }
}

// A document without notes is still a valid export: the five-string tuning is printed and the
// result is a single page, not an error.
TEST(TabPdfExport, FiveStringsWithoutTabPublishOneEmptyBar) {
  test::TempDir dir;
  domain::ExportDocument document;
  document.tuning_key = "standard-5";
  ASSERT_TRUE(export_tab_pdf(dir / "empty.pdf", document, 2));
  const std::string text = run("pdftotext -layout " + (dir / "empty.pdf").string() + " - 2>&1");
  EXPECT_NE(text.find("Tuning B E A D G"), std::string::npos) << text;
  EXPECT_NE(text.find("Page 1 / 1"), std::string::npos) << text;
}

// Gives null both for a value that is not an object and for a key that is absent, so lookups can
// be chained. The pointer leads into the parsed document, which must outlive it.
const json::Value* member(const json::Value& v, std::string_view key) {
  return v.is_object() ? v.as_object().find(key) : nullptr;
}

// "obj:N 0 R" -> the object's dictionary (a stream's own dictionary).
const json::Value* pdf_object(const json::Value& root, int number) {
  // In qpdf's JSON the "qpdf" array holds a header first and the table of objects second. Object
  // 13 is found there under "obj:13 0 R".
  const json::Value* qpdf = member(root, "qpdf");
  if (qpdf == nullptr || !qpdf->is_array() || qpdf->as_array().size() < 2) return nullptr;
  const json::Value* entry = member(qpdf->as_array()[1], "obj:" + std::to_string(number) + " 0 R");
  if (entry == nullptr) return nullptr;
  // An ordinary object has its content under "value", while a stream has its dictionary one level
  // deeper, under "stream" and then "dict".
  if (const json::Value* value = member(*entry, "value")) return value;
  if (const json::Value* stream = member(*entry, "stream")) return member(*stream, "dict");
  return nullptr;
}

// An absent object, an absent key or a value that is not a string all give an empty text, so the
// caller's comparison fails with a message instead of following a null pointer.
std::string name_at(const json::Value& root, int number, std::string_view key) {
  const json::Value* object = pdf_object(root, number);
  const json::Value* value = object ? member(*object, key) : nullptr;
  return value && value->is_string() ? value->as_string() : std::string();
}

// Five strings, every technique, 75 bars of quarters: three pages.
engrave::BassTabDocument three_page_tab() {
  engrave::EngravingStrings strings(5);
  // 300 quarters of 500 ms at 120 BPM make 75 bars. The remainders walk through 5 strings, frets 0
  // to 12 and techniques 0 to 8: beat 14 starts at 7000 ms on string 4, fret 1, with technique 5.
  // Each string receives its notes in order of time.
  for (std::uint64_t beat = 0; beat < 300; ++beat) {
    strings[beat % 5].push_back(engrave::EngravingNote{beat * 500, 500, static_cast<std::uint8_t>(beat % 13),
                                                       static_cast<std::uint8_t>(beat % 9)});
  }
  engrave::BassTabRequest request;
  const auto tuning = tuning_presets::tuning_standard_5();
  request.tuning.assign(tuning.begin(), tuning.end());
  // Parentheses and the backslash have a meaning of their own inside a PDF string, so this title
  // comes back whole only if the writer escapes them.
  request.title = "Live (take 2) \\ rough";
  request.tempo = 120.0f;
  request.key_text = "A minor";
  request.subtitle = "Transcribed with Marrowline";
  request.quantize_grid = 0.25f;
  // The dash in the last label is not ASCII, so it tests the conversion to the WinAnsi encoding of
  // the fonts.
  request.chord_labels = {{"Am", 0}, {"G/B", 4000}, {"C\u2013F", 8000}};
  return engrave::convert_bass_tab(std::move(strings), request);
}

TEST(TabPdfExport, RealReadersAcceptTheFiles) {
  // Both files go to the working folder rather than a TempDir, so they stay there after the test
  // and can be opened by hand.
  const fs::path demo = fs::current_path() / "tab_demo.pdf";
  const fs::path generated = fs::current_path() / "tab_five_strings.pdf";
  const domain::ExportDocument document = domain::build_export_document(infra::build_demo_groove_document());
  ASSERT_TRUE(export_tab_pdf(demo, document, 2));
  const auto bytes = engrave::render_tab_pdf(three_page_tab());
  ASSERT_TRUE(bytes);
  test::write_file_bytes(generated, *bytes);

  for (const fs::path& pdf : {demo, generated}) {
    const std::string file = pdf.string();
    EXPECT_NE(run("qpdf --check " + file + " 2>&1").find("No syntax or stream encoding errors"), std::string::npos);
    const std::string fonts = run("pdffonts " + file + " 2>&1");
    // The space after each name matters: without it "Helvetica" would also be found in
    // "Helvetica-Bold".
    for (const char* font : {"Helvetica ", "Helvetica-Bold ", "Courier ", "Courier-Bold "}) {
      EXPECT_NE(fonts.find(font), std::string::npos) << fonts;
    }
    // pdffonts answers yes or no in its columns for embedded and subset fonts, so a single "yes"
    // in the table fails the check.
    EXPECT_EQ(fonts.find(" yes "), std::string::npos) << "nothing embedded or subset\n" << fonts;
    EXPECT_NE(fonts.find("Type 1            WinAnsi"), std::string::npos) << fonts;

    // Error output is not merged in here, because a warning in the middle of the text would spoil
    // the JSON.
    const auto json = json::parse(run("qpdf --json=2 " + file));
    ASSERT_TRUE(json) << file;
    // The writer numbers its objects in a fixed order: the page tree, four fonts, the shared
    // resources, then two objects for each page, of which 8 is the first page itself. A change to
    // that order has to be carried over to these numbers.
    EXPECT_EQ(name_at(*json, 1, "/Type"), "/Pages");
    EXPECT_EQ(name_at(*json, 2, "/BaseFont"), "/Helvetica");
    EXPECT_EQ(name_at(*json, 3, "/BaseFont"), "/Helvetica-Bold");
    EXPECT_EQ(name_at(*json, 4, "/BaseFont"), "/Courier");
    EXPECT_EQ(name_at(*json, 5, "/BaseFont"), "/Courier-Bold");
    EXPECT_NE(member(*pdf_object(*json, 6), "/Font"), nullptr);
    EXPECT_EQ(name_at(*json, 8, "/Type"), "/Page");
  }

  const auto json = json::parse(run("qpdf --json=2 " + generated.string()));
  ASSERT_TRUE(json);
  // 3 pages: objects 7..12, catalog 13, information 14, cross-reference 15.
  EXPECT_EQ(name_at(*json, 13, "/Type"), "/Catalog");
  // The "u:" is qpdf's mark for a text string. The title after it has a single backslash, doubled
  // here just for the C++ literal.
  EXPECT_EQ(name_at(*json, 14, "/Title"), "u:Live (take 2) \\ rough");
  const std::string xref = run("qpdf --show-xref " + generated.string());
  // "uncompressed" means that the object stands directly in the file and not inside an object
  // stream. Object 15, the cross-reference, must list itself as well.
  EXPECT_NE(xref.find("14/0: uncompressed;"), std::string::npos) << xref;
  EXPECT_NE(xref.find("15/0: uncompressed;"), std::string::npos) << xref;

  const std::string text = run("pdftotext " + generated.string() + " - 2>&1");
  EXPECT_NE(text.find("Live (take 2) \\ rough"), std::string::npos);
  EXPECT_NE(text.find("Page 2 / 3"), std::string::npos);
  EXPECT_NE(text.find("12"), std::string::npos);
  EXPECT_NE(text.find("C\u2013F"), std::string::npos);
  const std::string demo_text = run("pdftotext " + demo.string() + " - 2>&1");
  // The whole line is compared, so the order of the parts and the middle dots between them are
  // fixed along with the values.
  EXPECT_NE(demo_text.find("Tuning E A D G \u00B7 Tempo 112 BPM \u00B7 4/4 \u00B7 Key E minor"), std::string::npos) << demo_text;

  // "-singlefile" writes exactly the given name plus ".png", without a page number, which the
  // check for the file below counts on. An empty result means that the command exited with status
  // 0 and printed nothing.
  EXPECT_EQ(run("pdftoppm -png -r 80 -f 1 -l 1 -singlefile " + generated.string() + " tab_five_strings_page1"), "");
  EXPECT_EQ(run("pdftoppm -png -r 80 -f 1 -l 1 -singlefile " + demo.string() + " tab_demo_page1"), "");
  EXPECT_TRUE(fs::exists("tab_five_strings_page1.png"));
}

}  // namespace
}  // namespace mln::service
