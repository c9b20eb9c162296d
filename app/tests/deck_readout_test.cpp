/*
 * Checks the texts, colours and levels that deck_readout derives from a document, a note selection
 * and meter levels, without drawing anything. Tests change the fixture's fields and call read()
 * again, which computes a fresh readout from their current values.
 */
#include "app/views/deck/deck_readout.hpp"

#include <gtest/gtest.h>

namespace mln::app {
namespace {

struct DeckFixture : ::testing::Test {
  domain::SessionDocument doc = domain::new_session_document(false, true);
  domain::NoteSelection selection;
  tessel::Theme theme{};

  // The view only points at the document and selection, so both must outlive the call; the meter
  // levels are assigned anew on each call.
  DeckReadout read() {
    FrameView view;
    view.document = &doc;
    view.selection = &selection;
    view.meter_levels = levels;
    return deck_readout(view, theme, 0);
  }
  void add_note(std::string id, std::uint64_t start, std::uint64_t end, std::int32_t pitch, std::uint64_t string,
                std::uint8_t fret) {
    domain::Note n;
    n.id = std::move(id);
    n.start_ms = start;
    n.end_ms = end;
    n.pitch = pitch;
    n.velocity = 90;
    n.string = string;
    n.fret = fret;
    doc.notes.push_back(n);
  }
  MeterLevels levels{};
};

TEST_F(DeckFixture, EmptySessionReadsReady) {
  const DeckReadout r = read();
  EXPECT_EQ(r.highlight, tessel::Color32::hex(0x14B8A6));
  EXPECT_EQ(r.main_text, "\u2014");
  EXPECT_TRUE(r.detail.empty());
  EXPECT_TRUE(r.chord_line.empty());
  EXPECT_EQ(r.tuning_label, "E A D G");
  EXPECT_EQ(r.position, "00:00.0");
  EXPECT_EQ(r.total, "\u2014");
  EXPECT_EQ(r.status_line, "Ready");
  EXPECT_EQ(r.status_colour, kDeckDim);
  EXPECT_FLOAT_EQ(r.glow, 0.18f);
}

TEST_F(DeckFixture, NoteUnderThePlayheadOrTheSingleSelection) {
  add_note("note-1", 0, 1000, 38, 2, 5);
  add_note("note-2", 2000, 3000, 45, 1, 5);
  // The playhead at 0 lies inside note-1. Pitch 38 is D2 at 440 × 2^((38 − 69) / 12) ≈ 73.4 Hz.
  const DeckReadout under = read();
  EXPECT_EQ(under.main_text, "D2");
  EXPECT_EQ(under.detail, "A\u00B75  73.4 Hz");
  EXPECT_EQ(under.tint, tessel::Color32::hex(0xF59E0B));
  // The total reads 16 seconds although the last note ends at 3000 ms.
  EXPECT_EQ(under.total, "00:16.0");

  doc.transport_status.position_ms = 1500;  // a gap
  selection = {"note-2"};
  EXPECT_EQ(read().main_text, "A2");
  selection = {"note-1", "note-2"};
  EXPECT_EQ(read().main_text, "\u2014") << "several selected: no note";
}

TEST_F(DeckFixture, ShiftTempoAndPeak) {
  // The shift is shown in whole semitones: 2.4 becomes +2, while -0.4 rounds to zero and drops the
  // line.
  doc.pitch_shift = 2.4f;
  EXPECT_EQ(read().shift_line, "+2 st \u00B7 E A D G");
  doc.pitch_shift = -0.4f;
  EXPECT_TRUE(read().shift_line.empty());

  // The large figure is the tempo as heard, 120 × 0.75 = 90; the line below shows its factors.
  doc.tempo_bpm = 120.0f;
  doc.speed = 0.75;
  const DeckReadout slow = read();
  EXPECT_EQ(slow.tempo_text, "90");
  EXPECT_EQ(slow.tempo_line, "120 \u00D7 0.75\u00D7");
  EXPECT_TRUE(slow.speed_changed);
  doc.speed = 1.0;
  EXPECT_EQ(read().tempo_line, "BPM \u00B7 1.00\u00D7");
  doc.tempo_bpm.reset();
  EXPECT_EQ(read().tempo_text, "\u2014");

  levels.peak_right = 0.95f;
  EXPECT_TRUE(read().peak_hot);
  // Half of full scale is 20 × log10(0.5) ≈ -6.0 dB.
  levels.peak_right = 0.5f;
  EXPECT_FALSE(read().peak_hot);
  EXPECT_EQ(read().peak_text, "PEAK  -6.0 dB");

  EXPECT_FLOAT_EQ(deck_display_height(679.0f), 66.0f);
  EXPECT_FLOAT_EQ(deck_display_height(680.0f), 72.0f);
}

}  // namespace
}  // namespace mln::app
