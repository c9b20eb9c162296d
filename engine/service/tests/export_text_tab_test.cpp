/*
 * Checks the plain text export of a bass document, comparing the complete output string in each
 * test so that headings, tabs, row order and rounding are all pinned. Small builders make tab
 * notes and transcribed notes, and the document under test is filled by hand. A tab row takes its
 * string name from the tuning and its technique from the bass track, joined through the note
 * index. The last test goes through the file writer and expects the same text that the string
 * function gives.
 */
#include "engine/service/export_text_tab.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "tests/support/temp_dir.hpp"

namespace mln::service {
namespace {

// The fallback values show here: a default title, the four-string tuning and 120.0 BPM. The note
// heading is printed even with no notes, while the tab and chord sections are left out.
constexpr std::string_view kEmptyTab =
    "Marrowline Draft\nTuning: E A D G | Tempo: 120.0 BPM\n\nBass notes\nPitch\tStart ms\tDuration ms\tVelocity\n";

// Pitch and velocity are fixed because the tab rows do not print them. Times are in seconds and
// come out as milliseconds, so a duration of 0.1 prints as 100.
domain::ProjectTabNote tab_note(std::optional<std::uint64_t> index, double start_s, double duration_s,
                                std::uint8_t fret) {
  return {.note_index = index, .start_s = start_s, .duration_s = duration_s, .pitch = 40, .velocity = 100,
          .fret = fret};
}

domain::TranscribedNote transcribed(std::optional<std::string> technique) {
  domain::TranscribedNote note;
  note.technique = std::move(technique);
  return note;
}

TEST(TextTab, AnEmptyDocumentIsTheTitleTuningAndNoteHeading) {
  EXPECT_EQ(text_tab_text(domain::ExportDocument{}), kEmptyTab);
  domain::ExportDocument blank;
  // A title of nothing but whitespace counts as no title, so the default one is printed.
  blank.title = " \t ";
  blank.tuning_key = "standard";
  EXPECT_EQ(text_tab_text(blank), kEmptyTab);
}

TEST(TextTab, EverySectionOfAFullDocument) {
  domain::ExportDocument document;
  document.title = "  Walking line ";
  document.tuning_key = "standard";
  document.tempo_bpm = 112.0f;
  document.notes = {{.start_s = 0.0, .duration_s = 0.4, .pitch = 28, .velocity = 96},
                    {.start_s = 1.25, .duration_s = 0.002, .pitch = 43, .velocity = 0}};
  // Strings run from the highest down, so entry 0 is G and entry 3 is E. The fifth entry has no
  // string in a four-string tuning and prints as "?". Index 0 finds the slide; index 1 finds a
  // note without a technique, and a missing index or 5, past the two bass notes, also gives
  // normal.
  document.bass_tab.strings = {{tab_note(1, 1.25, 0.002, 0)},
                               {},
                               {},
                               {tab_note(0, 0.0, 0.4, 0), tab_note(std::nullopt, 2.0, 0.1, 3)},
                               {tab_note(5, 3.0, 0.1, 7)}};
  // The drum track comes first and has a technique on both notes, so taking techniques from the
  // wrong track would put "ghost" in the output.
  document.tracks = {domain::TranscriptionTrack{.id = "drums", .instrument = "drums",
                                                .notes = {transcribed("ghost"), transcribed("ghost")}},
                     domain::TranscriptionTrack{.id = "bass-main", .instrument = "bass",
                                                .notes = {transcribed("slide"), transcribed(std::nullopt)}}};
  harmony::ChordRegion em;
  em.chord.emplace().symbol = "Em7";
  em.start_ms = 0;
  em.end_ms = 2143;
  // The nearest float to 0.955 lies just below it, which is why two decimals give 0.95 and not
  // 0.96.
  em.confidence = 0.955f;
  harmony::ChordRegion none;
  none.start_ms = 2143;
  none.end_ms = 4286;
  none.confidence = 1.0f;
  document.chord_regions = {em, none};

  EXPECT_EQ(text_tab_text(document),
            "Walking line\nTuning: E A D G | Tempo: 112.0 BPM\n"
            "\nBass notes\nPitch\tStart ms\tDuration ms\tVelocity\n"
            "E1\t0\t400\t96\n"
            "G2\t1250\t2\t0\n"
            "\nBass tab\nString\tFret\tStart ms\tDuration ms\tTechnique\n"
            "G\t0\t1250\t2\tnormal\n"
            "E\t0\t0\t400\tslide\n"
            "E\t3\t2000\t100\tnormal\n"
            "?\t7\t3000\t100\tnormal\n"
            "\nChords\nChord\tStart ms\tEnd ms\tConfidence\n"
            "Em7\t0\t2143\t0.95\n"
            "N\t2143\t4286\t1.00\n");
}

TEST(TextTab, StringNamesFollowTheTuning) {
  struct Case {
    const char* key;
    const char* label;
    // Names go from the highest string down, the reverse of the label, with one entry more than
    // the tuning has strings to reach the "?" fallback. An unknown key falls back to E A D G.
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"drop-d", "D A D G", {"G", "D", "A", "D", "?"}},
      {"standard-5", "B E A D G", {"G", "D", "A", "E", "B", "?"}},
      {"no such tuning", "E A D G", {"G", "D", "A", "E", "?"}},
  };
  for (const Case& c : cases) {
    domain::ExportDocument document;
    document.tuning_key = c.key;
    document.bass_tab.strings.resize(c.names.size());
    for (auto& string : document.bass_tab.strings) string.push_back(tab_note(std::nullopt, 0.0, 0.1, 1));
    std::string expected = fmt::format("Marrowline Draft\nTuning: {} | Tempo: 120.0 BPM\n", c.label);
    expected += "\nBass notes\nPitch\tStart ms\tDuration ms\tVelocity\n";
    expected += "\nBass tab\nString\tFret\tStart ms\tDuration ms\tTechnique\n";
    for (const auto& name : c.names) expected += name + "\t1\t0\t100\tnormal\n";
    EXPECT_EQ(text_tab_text(document), expected) << c.key;
  }
}

TEST(TextTab, TechniqueFallsBackToNormal) {
  domain::ExportDocument document;
  document.bass_tab.strings = {{tab_note(0, 0.0, 0.1, 1), tab_note(1, 0.0, 0.1, 1), tab_note(9, 0.0, 0.1, 1)}};
  const std::string heading = std::string(kEmptyTab) + "\nBass tab\nString\tFret\tStart ms\tDuration ms\tTechnique\n";
  // Without a bass track every note is plain.
  EXPECT_EQ(text_tab_text(document), heading + "G\t1\t0\t100\tnormal\nG\t1\t0\t100\tnormal\nG\t1\t0\t100\tnormal\n");
  // The empty technique at index 1 and index 9, beyond the two notes, both read as normal; only
  // index 0 changes from the run without a track.
  document.tracks = {domain::TranscriptionTrack{.instrument = "bass", .notes = {transcribed("hammer-on"),
                                                                                 transcribed("")}}};
  EXPECT_EQ(text_tab_text(document),
            heading + "G\t1\t0\t100\thammer-on\nG\t1\t0\t100\tnormal\nG\t1\t0\t100\tnormal\n");
}

TEST(TextTab, ExportPublishesTheText) {
  test::TempDir dir;
  ASSERT_TRUE(export_text_tab(domain::ExportDocument{}, dir / "tab.txt"));
  std::ifstream in(dir / "tab.txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), kEmptyTab);
}

}  // namespace
}  // namespace mln::service
