/*
 * Pins the note primitives: technique texts and engraving codes, id numbering, and the conversions
 * between notes, plain fingering input, MIDI tick spans and chord labels. The id tests chain the
 * steps of parsing numbers, taking the maximum and drawing the next id. NoteIdCounter works on a
 * counter variable owned by the test, so a draw shows up in that variable. The conversion tests
 * compare exact results, many of them at the limits where values are clamped.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "engine/domain/note.hpp"

namespace mln::domain {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Each row is checked in both directions, so a technique's text must parse back to it. The
// engraving codes are a separate numbering: Slap is 5 as an enum value but 6 when engraved, so a
// cast cannot replace the lookup.
TEST(Technique, TextsAndCodes) {
  struct Case {
    Technique technique;
    std::optional<std::string_view> text;
    std::uint8_t engraving;
  };
  const Case cases[] = {
      {Technique::Normal, std::nullopt, 8}, {Technique::Ghost, "ghost", 4},
      {Technique::HammerOn, "hammer-on", 0}, {Technique::PullOff, "pull-off", 1},
      {Technique::Slide, "slide", 2},        {Technique::Slap, "slap", 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(technique_text(c.technique), c.text);
    EXPECT_EQ(engraving_technique_code(c.technique), c.engraving);
    EXPECT_EQ(parse_technique(c.text), c.technique);
  }
  EXPECT_EQ(static_cast<int>(Technique::Slap), 5);
}

// Case and outer white space are ignored, the no-break space included, but inner text must match:
// "hammer on" falls back to Normal. A lone s means slap; the short form of slide is the slash.
TEST(Technique, ParseShortFormsCaseAndSpace) {
  const std::pair<std::string_view, Technique> cases[] = {
      {"h", Technique::HammerOn},  {"p", Technique::PullOff},    {"/", Technique::Slide},
      {"s", Technique::Slap},      {"pop", Technique::Slap},     {"dead", Technique::Ghost},
      {"pull", Technique::PullOff}, {"muted", Technique::Ghost}, {"HAMMER", Technique::HammerOn},
      {"  slide\t", Technique::Slide}, {"\u00A0Pull-Off ", Technique::PullOff},
      {"x", Technique::Normal},    {"", Technique::Normal},      {"hammer on", Technique::Normal},
      {"tap", Technique::Normal},
  };
  for (const auto& [text, technique] : cases) {
    EXPECT_EQ(parse_technique(text), technique) << text;
  }
  EXPECT_EQ(parse_technique(std::nullopt), Technique::Normal);
}

// The prefix is matched exactly, then comes one optional plus and digits up to the 64-bit maximum.
// One more than that maximum gives no number rather than a wrapped one.
TEST(NoteId, ParseNumbers) {
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"note-0042", 42},
      {"note-+7", 7},
      {"note-007", 7},
      {"note-0", 0},
      {"note--7", std::nullopt},
      {"note-", std::nullopt},
      {"note-+", std::nullopt},
      {"note--", std::nullopt},
      {"note-7a", std::nullopt},
      {"note- 7", std::nullopt},
      {"Note-7", std::nullopt},
      {"note-++7", std::nullopt},
      {"x-7", std::nullopt},
      {"note-18446744073709551615", kMax},
      {"note-18446744073709551616", std::nullopt},
      {"note-99999999999999999999", std::nullopt},
  };
  for (const auto& [id, number] : cases) EXPECT_EQ(parse_note_id_number(id), number) << id;
}

TEST(NoteId, ContinuingTheNumbering) {
  std::optional<std::uint64_t> max;
  for (std::string_view id : {"note-3", "custom", "note-10", "note-2"}) {
    // An id without a number leaves the running maximum as it was, so custom does not disturb the
    // 3 before it.
    max = max_note_id_number(max, id);
  }
  std::uint64_t counter = max.value_or(kNoteIdCounterWithoutIds);
  EXPECT_EQ(counter, 10u);
  NoteIdCounter ids(counter);
  EXPECT_EQ(ids.next(), "note-11");

  std::optional<std::uint64_t> none = max_note_id_number(std::nullopt, "bass-1");
  std::uint64_t fresh = none.value_or(kNoteIdCounterWithoutIds);
  NoteIdCounter fresh_ids(fresh);
  // The counter is raised before the id is built, so a start of 1 yields note-2 and leaves 2
  // behind.
  EXPECT_EQ(fresh_ids.next(), "note-2");
  EXPECT_EQ(fresh, 2u);
}

TEST(NoteId, CounterSkipsIdsInUseAndNeverWraps) {
  std::uint64_t counter = 4;
  NoteIdCounter ids(counter);
  ids.mark_in_use("note-5");
  ids.mark_in_use("note-6");
  // 5 and 6 are taken, so the counter steps past them and ends at the number it handed out.
  EXPECT_EQ(ids.next(), "note-7");
  EXPECT_EQ(counter, 7u);

  std::uint64_t top = kMax - 1;
  NoteIdCounter top_ids(top);
  // The one number left above the start is taken, so the search goes on from the bottom, where
  // note-1 is taken too.
  top_ids.mark_in_use("note-18446744073709551615");
  top_ids.mark_in_use("note-1");
  // The counter saturates; ids in use and ids handed out are never repeated,
  // and no "note-0" appears.
  EXPECT_EQ(top_ids.next(), "note-2");
  EXPECT_EQ(top, kMax);
  EXPECT_EQ(top_ids.next(), "note-3");
  EXPECT_EQ(top, kMax);

  std::uint64_t at_top = kMax;
  NoteIdCounter at_top_ids(at_top);
  EXPECT_EQ(at_top_ids.next(), "note-1");
  EXPECT_EQ(at_top_ids.next(), "note-2");
}

TEST(NoteConversion, FromPlainNotes) {
  std::uint64_t counter = 1;
  NoteIdCounter ids(counter);
  struct Case {
    FingeringInput input;
    Tuning tuning;
    std::uint64_t start, end;
    std::int32_t pitch;
    std::uint64_t string;
    std::uint8_t fret;
  };
  // In the first row 10 ms is lifted to 25, so the end is 35. In the second the start is held at 0
  // and the full 500 ms are counted from there. Pitches outside the instrument are held to its
  // range: 10 becomes the lowest open string, 28, and 100 becomes 43 + 24 = 67.
  const Case cases[] = {
      {{0.01, 0.01, 40, 90}, Tuning::Standard, 10, 35, 40, 1, 2},
      {{-1.0, 0.5, 43, 90}, Tuning::Standard, 0, 500, 43, 0, 0},
      {{1.0, 0.0, 10, 90}, Tuning::Standard, 1000, 1025, 28, 3, 0},
      {{0.0005, 0.0004, 100, 90}, Tuning::Standard, 1, 26, 67, 0, 24},
      {{2.0, 1.0, 25, 90}, Tuning::DropD, 2000, 3000, 26, 3, 0},
      {{2.0, 1.0, 23, 90}, Tuning::FiveString, 2000, 3000, 23, 4, 0},
  };
  std::uint64_t expected_counter = 1;
  for (const Case& c : cases) {
    const Note n = note_from_fingering_input(c.input, c.tuning, ids);
    // Each conversion draws exactly one id, since plain notes carry none.
    ++expected_counter;
    EXPECT_EQ(n.id, "note-" + std::to_string(expected_counter));
    EXPECT_EQ(n.start_ms, c.start);
    EXPECT_EQ(n.end_ms, c.end);
    EXPECT_EQ(n.pitch, c.pitch);
    EXPECT_EQ(n.string, c.string);
    EXPECT_EQ(n.fret, c.fret);
    EXPECT_EQ(n.velocity, 90);
    EXPECT_EQ(n.confidence, 0.9f);
    EXPECT_EQ(n.technique, Technique::Normal);
    EXPECT_EQ(n.bend_cents, std::nullopt);
    EXPECT_EQ(n.source_stem, "bass");
  }
  EXPECT_EQ(counter, expected_counter);
}

TEST(NoteConversion, ToPlainNotes) {
  Note n;
  n.start_ms = 1500;
  // Zero length, and further down an end before the start, both become 1 ms. A bare subtraction of
  // unsigned times would wrap to a huge duration in the second case.
  n.end_ms = 1500;
  n.pitch = 200;
  n.velocity = 255;
  FingeringInput in = fingering_input_from_note(n);
  EXPECT_EQ(in.start_s, 1.5);
  EXPECT_EQ(in.duration_s, 0.001);
  EXPECT_EQ(in.pitch, 127);
  EXPECT_EQ(in.velocity, 127);
  n.end_ms = 1000;
  n.pitch = -4;
  EXPECT_EQ(fingering_input_from_note(n).duration_s, 0.001);
  EXPECT_EQ(fingering_input_from_note(n).pitch, 0);
  n.end_ms = 2250;
  EXPECT_EQ(fingering_input_from_note(n).duration_s, 0.75);
}

TEST(NoteConversion, MidiTickSpans) {
  struct Case {
    FingeringInput input;
    float tempo;
    MidiTickSpan span;
  };
  // The grid is 480 ticks to a beat: at 120 bpm one second is two beats, tick 960. A span lasts at
  // least one tick, and velocity 0 becomes 1, since MIDI reads a note-on with velocity 0 as a
  // note-off. A NaN tempo puts the start at 0, and a start beyond kMaxMidiTick is held there with
  // the end one tick later.
  const Case cases[] = {
      {{1.0, 0.5, 40, 90}, 120.0f, {960, 1440, 40, 90}},
      {{1.0, 0.0, 40, 0}, 120.0f, {960, 961, 40, 1}},
      {{-2.0, 0.25, 200, 200}, 60.0f, {0, 120, 127, 127}},
      {{1.0, 1.0, 40, 90}, std::numeric_limits<float>::quiet_NaN(), {0, 1, 40, 90}},
      {{1e9, 1.0, 40, 90}, 120.0f, {kMaxMidiTick, kMaxMidiTick + 1, 40, 90}},
      {{0.0, 0.001, 40, 90}, 90.0f, {0, 1, 40, 90}},  // 0.72 ticks round to 1
  };
  for (const Case& c : cases) {
    EXPECT_EQ(midi_span_from_fingering_input(c.input, c.tempo), c.span) << c.input.start_s;
  }
}

TEST(NoteConversion, ChordLabels) {
  // A region without a chord is labelled N. Otherwise the label is the chord symbol, not the
  // degree, at the region's start.
  harmony::ChordRegion none{std::nullopt, std::nullopt, 250, 900, 0.5f};
  EXPECT_EQ(chord_label_for_engraving(none), (ChordLabel{"N", 250}));
  harmony::ChordRegion am{harmony::parse_chord_symbol("Am7").value(), "6m", 1000, 2000, 0.9f};
  EXPECT_EQ(chord_label_for_engraving(am), (ChordLabel{"Am7", 1000}));
}

}  // namespace
}  // namespace mln::domain
