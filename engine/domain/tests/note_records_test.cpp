/*
 * Pins how stored transcription notes become playable notes and go back again. The tests build
 * their records by hand, mostly with stored(), and pass them through the conversion with a
 * NoteIdCounter that wraps a local counter variable. Drawing an id raises that variable, so it
 * shows whether ids were spent. The last test follows tab notes into engraving records, whose
 * techniques are looked up by note index.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/domain/note_records.hpp"

namespace mln::domain {
namespace {

// The fixed times make a 10 ms note, shorter than the 25 ms minimum, so a converted note ends at
// 1025 unless a test sets other times.
TranscribedNote stored(std::string id, std::int32_t pitch, std::optional<std::uint64_t> string,
                       std::optional<std::uint8_t> fret) {
  TranscribedNote t;
  t.id = std::move(id);
  t.start_ms = 1000;
  t.end_ms = 1010;
  t.pitch = pitch;
  t.velocity = 77;
  t.confidence = 0.6f;
  t.string = string;
  t.fret = fret;
  return t;
}

// The open strings in Standard are 43, 38, 33 and 28 from string 0 on, so string 2 at fret 5 gives
// 33 + 5 = 38. In Drop D string 3 is 26, hence pitch 30 at fret 4.
TEST(NoteRecords, PlacesFromTheStoredNote) {
  std::uint64_t counter = 5;
  NoteIdCounter ids(counter);
  struct Case {
    TranscribedNote in;
    Tuning tuning;
    std::uint64_t string;
    std::uint8_t fret;
    std::int32_t pitch;
  };
  const Case cases[] = {
      // String 4 does not exist on 4 strings: placed anew from pitch 45.
      {stored("a", 45, 4, 3), Tuning::Standard, 0, 2, 45},
      // Fret 30 is kept; the pitch is that of fret 24 on string 1.
      {stored("b", 40, 1, 30), Tuning::Standard, 1, 30, 62},
      // The stored pitch gives way to the stored place.
      {stored("c", 99, 2, 5), Tuning::Standard, 2, 5, 38},
      // A missing fret or string: placed from the pitch.
      {stored("d", 40, 1, std::nullopt), Tuning::Standard, 1, 2, 40},
      {stored("e", 30, std::nullopt, 2), Tuning::DropD, 3, 4, 30},
      {stored("f", 23, 4, 0), Tuning::FiveString, 4, 0, 23},
  };
  for (const Case& c : cases) {
    const Note n = note_from_transcribed(c.in, c.tuning, ids);
    EXPECT_EQ(n.string, c.string) << c.in.id;
    EXPECT_EQ(n.fret, c.fret) << c.in.id;
    EXPECT_EQ(n.pitch, c.pitch) << c.in.id;
    EXPECT_EQ(n.id, c.in.id);
    EXPECT_EQ(n.end_ms, 1025u);
  }
  // No stored id is blank or repeated, so none is drawn.
  EXPECT_EQ(counter, 5u);
}

TEST(NoteRecords, IdsTechniqueAndFields) {
  std::uint64_t counter = 5;
  NoteIdCounter ids(counter);
  // An id of only spaces counts as missing and draws note-6, while " x " below keeps its spaces.
  TranscribedNote spaces = stored("  ", 40, 1, 2);
  spaces.technique = " Hammer ";
  spaces.bend_cents = 30.0f;
  spaces.source_stem = "mix";
  spaces.end_ms = 5000;
  const Note n = note_from_transcribed(spaces, Tuning::Standard, ids);
  EXPECT_EQ(n.id, "note-6");
  EXPECT_EQ(n.technique, Technique::HammerOn);
  EXPECT_EQ(n.bend_cents, 30.0f);
  EXPECT_EQ(n.source_stem, "mix");
  EXPECT_EQ(n.end_ms, 5000u);
  EXPECT_EQ(n.velocity, 77);
  EXPECT_EQ(n.confidence, 0.6f);
  EXPECT_EQ(note_from_transcribed(stored(" x ", 40, 1, 2), Tuning::Standard, ids).id, " x ");
  TranscribedNote late = stored("z", 40, 1, 2);
  // Start plus the 25 ms minimum would pass the largest 64-bit value, so the end saturates there
  // instead of wrapping to a small time.
  late.start_ms = std::numeric_limits<std::uint64_t>::max() - 3;
  late.end_ms = 0;
  EXPECT_EQ(note_from_transcribed(late, Tuning::Standard, ids).end_ms,
            std::numeric_limits<std::uint64_t>::max());
}

// The first holder keeps its id. The second note-3 gets note-5, the second x gets note-6 and the
// blank id note-7. Starting at the largest stored number keeps new ids clear of the stored note-4
// that comes later in the track.
TEST(NoteRecords, DuplicateIdsGetFreshIdsForLaterNotes) {
  const std::vector<TranscribedNote> track = {stored("note-3", 40, 1, 2), stored("note-3", 41, 1, 3),
                                              stored("x", 42, 1, 4), stored("x", 43, 1, 5),
                                              stored("note-4", 44, 1, 6), stored("", 45, 1, 7)};
  std::uint64_t counter = 4;  // the largest stored number
  NoteIdCounter ids(counter);
  const auto notes = notes_from_transcribed(track, Tuning::Standard, ids);
  std::vector<std::string> got;
  for (const Note& n : notes) got.push_back(n.id);
  EXPECT_EQ(got, (std::vector<std::string>{"note-3", "note-5", "x", "note-6", "note-4", "note-7"}));
}

TEST(NoteRecords, CounterOverTracks) {
  TranscriptionTrack a;
  a.notes = {stored("note-3", 40, 1, 2), stored("custom", 40, 1, 2)};
  TranscriptionTrack b;
  b.notes = {stored("note-10", 40, 1, 2)};
  EXPECT_EQ(note_id_counter_for_tracks(std::vector{a, b}), 10u);
  TranscriptionTrack none;
  // n1 lacks the note- prefix, so it carries no number and the result is the same as for no
  // tracks.
  none.notes = {stored("n1", 40, 1, 2)};
  EXPECT_EQ(note_id_counter_for_tracks(std::vector{none}), 1u);
  EXPECT_EQ(note_id_counter_for_tracks({}), 1u);
}

TEST(NoteRecords, TranscribedRoundTrip) {
  Note n;
  n.id = "note-9";
  n.start_ms = 100;
  n.end_ms = 400;
  n.pitch = 45;
  n.velocity = 90;
  n.confidence = 0.5f;
  // Place and pitch agree, 43 + 2 = 45, and the note lasts 300 ms, so reading it back changes
  // neither; otherwise the equality below would fail.
  n.string = 0;
  n.fret = 2;
  n.technique = Technique::Slide;
  const TranscribedNote t = transcribed_note_from_note(n);
  EXPECT_EQ(t.string, 0u);
  EXPECT_EQ(t.fret, 2);
  EXPECT_EQ(t.technique, "slide");
  EXPECT_EQ(t.bend_cents, std::nullopt);
  EXPECT_EQ(t.source_stem, std::nullopt);
  std::uint64_t counter = 0;
  NoteIdCounter ids(counter);
  EXPECT_EQ(note_from_transcribed(t, Tuning::Standard, ids), n);
  n.technique = Technique::Normal;
  EXPECT_EQ(transcribed_note_from_note(n).technique, std::nullopt);
}

TEST(NoteRecords, EngravingTabNotes) {
  std::vector<TranscribedNote> bass = {stored("a", 40, 1, 2), stored("b", 40, 1, 2)};
  bass[0].technique = "pull";
  bass[1].technique = "pop";
  // Seconds become whole milliseconds: 1.0005 rounds up to 1001, 0.0004 down to 0, and the
  // negative start is held at 0. The codes come from the indexed bass notes: pull gives 1, pop
  // gives 6, and no index gives 8.
  TabString tab;
  tab.strings = {{ProjectTabNote{0, 1.0005, 0.25, 40, 90, 2}, ProjectTabNote{1, -1.0, 0.0004, 40, 90, 3}},
                 {ProjectTabNote{std::nullopt, 2.0, 0.5, 33, 90, 0}, ProjectTabNote{7, 3.0, 0.5, 33, 90, 0}}};
  const auto out = engrave_tab_notes(tab, std::span<const TranscribedNote>(bass));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0][0], (EngravingTabNote{1001, 250, 2, 1}));
  EXPECT_EQ(out[0][1], (EngravingTabNote{0, 0, 3, 6}));
  EXPECT_EQ(out[1][0], (EngravingTabNote{2000, 500, 0, 8}));
  EXPECT_EQ(out[1][1], (EngravingTabNote{3000, 500, 0, 8}));  // index outside the list
  EXPECT_EQ(engrave_tab_note_from_tab_note(tab.strings[0][0], std::nullopt).technique_code, 8);
}

}  // namespace
}  // namespace mln::domain
